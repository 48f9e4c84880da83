// The accounts screen: the stored accounts, the Microsoft and Ely.by sign-ins, removal.
#include "launcher/accounts/account_vault.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/accounts/auth_page.h"
#include "launcher/accounts/ely.h"
#include "launcher/accounts/msa_sign_in.h"
#include "launcher/accounts/skin_profile.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_account_commands() {
  register_command("accounts_list", [](const Args&, Context&) -> Result<ordered_json> {
    const std::vector<StoredAccount> accounts = TRY(list_stored_accounts());
    ordered_json list = ordered_json::array();
    for (const auto& a : accounts) list.push_back(account_summary_json(account_summary(a)));
    return list;
  });

  register_command("accounts_login", [](const Args& args, Context& ctx) -> Result<ordered_json> {
    AuthPageText page = TRY(args.record<AuthPageText>("page", auth_page_text_from_json));
    MsaSignInOptions options;
    options.requested = ctx.received;
    AccountSummary summary = TRY(msa_sign_in(page, options));
    return account_summary_json(summary);
  });

  register_command("accounts_login_cancel", [](const Args&, Context&) -> Result<json> {
    msa_sign_in_cancel();
    return nullptr;
  });

  register_command("accounts_ely_login", [](const Args& args, Context&) -> Result<ordered_json> {
    // The password goes as typed; a code sent blank still tells which refusal to word.
    auto [uuid, name] = TRY(
        ely_sign_in(args.trimmed("username"), args.str("password"), args.present_trimmed("totp")));
    ordered_json j;
    j["uuid"] = uuid;
    j["name"] = name;
    return j;
  });

  register_command("accounts_remove", [](const Args& args, Context&) -> Result<json> {
    const std::string uuid = args.trimmed("uuid");
    // Ely.by forgets the tokens first; whatever it answers, the account goes.
    if (auto stored = find_stored_account(uuid); stored && stored->provider == "ely")
      ely_invalidate(*stored);
    TRY(remove_stored_account(uuid));
    forget_cached_profile(uuid);
    TRY(unselect_account_in_settings(uuid));
    return nullptr;
  });
}

}  // namespace vorn::cmd
