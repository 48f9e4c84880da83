/*
 * Adjusts the merged version document and the class path in place just before a launch, choosing
 * the rules by the suffix of the version id. Forge ids take the long way: stale client jars go
 * first, then the start mode is settled, and only then is the class path rebuilt, since each step
 * depends on what the one before left on disk or in the document. Other ids only have duplicate
 * libraries settled. All successful routes end in ensure_legacy_jvm_arguments.
 */
#include "launcher/loaders/loader_launch.h"

#include <system_error>

#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/forge_maven.h"
#include "launcher/loaders/forge_meta.h"
#include "launcher/loaders/forge_runtime_classpath.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Handles both argument forms, a plain string and an object with a "value", by calling itself on
// the value or its items: {"value": ["-cp", "${classpath}"]} is true through its second item.
bool names_classpath(const json& argument) {
  if (argument.is_string())
    return argument.get_ref<const std::string&>().find("${classpath}") != std::string::npos;
  if (const json* value = core::json_member(argument, "value")) {
    if (value->is_array()) return std::ranges::any_of(*value, names_classpath);
    return names_classpath(*value);
  }
  return false;
}

// Creates or replaces whatever is not of the right type on the way, so callers can append at once.
// The reference points into merged.
json& jvm_arguments(json& merged) {
  json& arguments = merged["arguments"];
  if (!arguments.is_object()) arguments = json::object();
  json& jvm = arguments["jvm"];
  if (!jvm.is_array()) jvm = json::array();
  return jvm;
}

// The Forge version a ForgeWrapper start installs for: the profile's own, else the promotions'.
Result<std::string> forgewrapper_forge_version(const core::http::Client& client, const json& merged,
                                               std::string_view game) {
  if (auto v = forge_version_from_libraries(merged)) return *v;
  auto v = pick_forge_promotion(TRY(forge_meta_fetch_promotions(client)), game);
  if (!v) return fail("Для Minecraft " + std::string(game) + " нет Forge в promotions_slim");
  return *v;
}

}  // namespace

void ensure_legacy_jvm_arguments(json& merged) {
  const json* arguments = core::json_object(merged, "arguments");
  if (!arguments) return;
  const json* jvm = core::json_array(*arguments, "jvm");
  if (jvm && std::ranges::any_of(*jvm, names_classpath)) return;
  // Built as a separate array because jvm still points into merged until the assignment below.
  // ["-Xss1M"] becomes the three entries here followed by "-Xss1M".
  json fixed = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
  if (jvm)
    for (const json& a : *jvm) fixed.push_back(a);
  jvm_arguments(merged) = std::move(fixed);
}

Result<void> prepare_loader_launch(AppHandle& app, const core::http::Client& client,
                                   const fs::path& game_folder, std::string_view id, json& merged,
                                   std::vector<fs::path>& classpath, core::CancelToken cancel) {
  if (is_forge_like_id(id)) {
    const fs::path home = version_home_dir(game_folder, id);
    // Cuts six characters: "1.20.1-forge" gives "1.20.1".
    const std::string game(id.substr(0, id.size() - std::string_view("-forge").size()));
    remove_thin_forge_client_jars(home);
    // A client jar just removed as thin is no class-path entry any more.
    std::erase_if(classpath, [](const fs::path& p) {
      std::error_code ec;
      return core::forward_slashes(p.string()).ends_with("-client.jar") &&
             core::forward_slashes(p.string()).find("/net/minecraftforge/forge/") !=
                 std::string::npos &&
             !fs::exists(fs::symlink_status(p, ec));
    });

    bool forgewrapper = uses_forgewrapper(merged);
    // With a full client and a bootstrap jar on disk the wrapper is not needed, so clearing the
    // flag skips the installer step and is passed on to build_forge_classpath.
    if (forgewrapper && forge_client_jar_exists(home) && has_forge_bootstrap_jar(home)) {
      merged["mainClass"] = "net.minecraftforge.bootstrap.ForgeBootstrap";
      forgewrapper = false;
      log_forge_bootstrap_note();
    }
    if (forgewrapper) {
      const std::string forge = TRY(forgewrapper_forge_version(client, merged, game));
      const fs::path libraries = version_libraries_dir(game_folder, id);
      const fs::path installer =
          TRY(place_forgewrapper_installer(app, client, game_folder, libraries, forge, cancel));
      json& jvm = jvm_arguments(merged);
      jvm.push_back("-Dforgewrapper.installer=" + installer.string());
      jvm.push_back("-Dforgewrapper.minecraft=" + version_jar_path(game_folder, game).string());
      jvm.push_back("-Dforgewrapper.librariesDir=" + libraries.string());
    }
    // The list is moved in, so after a failure the caller's classpath no longer holds its entries.
    classpath =
        TRY(build_forge_classpath(client, home, game, merged, forgewrapper, std::move(classpath)));
  } else if (id.ends_with("-fabric") || id.ends_with("-quilt")) {
    classpath = apply_mixin_gson_asm_rules(std::move(classpath));
  } else {
    classpath = gson_then_asm_paths(std::move(classpath));
  }
  // Runs last because the wrapper step may have just created a jvm list without "${classpath}",
  // which then gets its "-cp" here.
  ensure_legacy_jvm_arguments(merged);
  return {};
}

}  // namespace vorn
