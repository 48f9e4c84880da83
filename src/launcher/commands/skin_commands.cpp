// The skins screen: the local skin library, a Microsoft profile's skins and capes, and the
// Ely.by skin lookup.
#include "launcher/accounts/ely_skins.h"
#include "launcher/accounts/skin_profile.h"
#include "launcher/accounts/skins.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

// Ids, keys, names and image data for the local library are passed on exactly as received, while a
// profile's uuid and the Ely.by name are trimmed first.
void register_skin_commands() {
  register_command("skins_state",
                   [](const Args&, Context&) -> Result<ordered_json> { return skins_state(); });

  register_command("skins_add", [](const Args& args, Context&) -> Result<ordered_json> {
    // All three arguments are strings, so their order matters and the compiler won't notice a
    // mix-up: image, name, variant. skins_update takes id, variant, name, image.
    LocalSkinView view =
        TRY(skins_add(args.str("pngBase64"), args.str("name"), args.str("variant")));
    return local_skin_view_json(view);
  });

  // The id and variant are required, while the name and image are optional, so a skin can be
  // changed without sending its picture again.
  register_command("skins_update", [](const Args& args, Context&) -> Result<ordered_json> {
    LocalSkinView view = TRY(skins_update(args.str("id"), args.str("variant"), args.opt_str("name"),
                                          args.opt_str("pngBase64")));
    return local_skin_view_json(view);
  });

  register_command("skins_remove", [](const Args& args, Context&) -> Result<json> {
    TRY(skins_remove(args.str("id")));
    return nullptr;
  });

  // The key is optional, so a request without one is valid and reaches skins_select_local as an
  // empty optional.
  register_command("skins_select_local", [](const Args& args, Context&) -> Result<json> {
    TRY(skins_select_local(args.opt_str("key")));
    return nullptr;
  });

  register_command("skins_open_folder", [](const Args&, Context&) -> Result<json> {
    TRY(skins_open_folder());
    return nullptr;
  });

  // Without "fresh" the request counts as an ordinary one, so the window has to ask for fresh data
  // explicitly.
  register_command("skins_profile", [](const Args& args, Context&) -> Result<ordered_json> {
    return skins_profile(args.trimmed("uuid"), args.opt_bool("fresh").value_or(false));
  });

  register_command("skins_apply", [](const Args& args, Context&) -> Result<ordered_json> {
    SkinApplyRequest req;
    req.uuid = args.trimmed("uuid");
    req.key = args.str("key");
    req.png_base64 = args.str("pngBase64");
    req.variant = args.str("variant");
    req.cape_id = args.opt_str("capeId");
    // The flag is sent beside the optional cape id because a missing id alone can't tell "no cape"
    // from "leave the cape as it is".
    req.change_cape = args.boolean("changeCape");
    return skins_apply(req);
  });

  register_command("skins_reset", [](const Args& args, Context&) -> Result<ordered_json> {
    return skins_reset(args.trimmed("uuid"));
  });

  register_command("skins_ely", [](const Args& args, Context&) -> Result<ordered_json> {
    return skins_ely(args.trimmed("name"));
  });
}

}  // namespace vorn::cmd
