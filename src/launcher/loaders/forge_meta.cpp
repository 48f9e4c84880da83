/*
 * Finds a game version's promoted Forge build and folds a Forge profile into the official version
 * document. The promotions side has two steps: the fetch hands back raw JSON and the pick is a
 * plain lookup in it. The merge works on a copy, so neither input changes; it settles libraries,
 * main class and arguments in turn, then drops the keys that the list form replaces. It fails only
 * when the official document is not an object or no source gives game arguments; a profile that is
 * not an object counts as an empty one.
 */
#include "launcher/loaders/forge_meta.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/loaders/loader_meta.h"
#include "launcher/loaders/loader_version.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using nlohmann::json;

std::string forge_promotions_url() {
  return std::string(core::endpoints::kForgePromotions);
}

Result<json> forge_meta_fetch_promotions(const core::http::Client& client) {
  return fetch_meta_json(client, forge_promotions_url());
}

// For game "1.20.1", a "1.20.1-latest" value of "47.2.0" gives "1.20.1-47.2.0", while a value of
// "1.20.1-47.2.0" comes back as it is.
std::optional<std::string> pick_forge_promotion(const json& promotions,
                                                std::string_view game_version) {
  const json* promos = core::json_object(promotions, "promos");
  if (!promos) return std::nullopt;
  const std::string game(game_version);
  auto build = core::json_opt_string(*promos, game + "-latest");
  if (!build) build = core::json_opt_string(*promos, game + "-recommended");
  if (!build) return std::nullopt;
  // The dash belongs to the test: for game "1.20" a value starting "1.20.1-" does not count as
  // prefixed.
  if (build->starts_with(game + "-")) return build;
  return game + "-" + *build;
}

// Quotes mean nothing here: only white space separates words, so a quoted value with a space in it
// becomes two arguments.
json split_argument_words(std::string_view text) {
  json out = json::array();
  for (std::string_view word : unicode_words(text)) out.push_back(std::string(word));
  return out;
}

Result<json> merge_forge_profile(const json& official, const json& profile) {
  if (!official.is_object()) return fail("vanilla: не объект");
  json result = official;
  const bool has_profile = profile.is_object();

  const json* official_libraries = core::json_array(official, "libraries");
  const json* profile_libraries = has_profile ? core::json_array(profile, "libraries") : nullptr;
  result["libraries"] =
      merge_library_lists(official_libraries ? *official_libraries : json::array(),
                          profile_libraries ? *profile_libraries : json::array());

  if (has_profile && profile.contains("mainClass")) result["mainClass"] = profile["mainClass"];

  const json* official_arguments = core::json_object(official, "arguments");
  // Starting from the official object keeps its other keys, such as the JVM list; a document in
  // the old text form starts with an empty JVM list.
  json arguments = official_arguments ? *official_arguments : json{{"jvm", json::array()}};
  const json* profile_arguments = has_profile ? core::json_object(profile, "arguments") : nullptr;

  // The game arguments come from the first source there is, always as a list.
  json game;
  const json* profile_game =
      profile_arguments ? core::json_array(*profile_arguments, "game") : nullptr;
  const json* official_game =
      official_arguments ? core::json_array(*official_arguments, "game") : nullptr;
  // The profile's text form wins over its list, and both win over the official forms. The chosen
  // source replaces the others instead of extending them, so a profile must bring its complete
  // game arguments.
  if (auto words =
          has_profile ? core::json_opt_string(profile, "minecraftArguments") : std::nullopt)
    game = split_argument_words(core::trim_unicode(*words));
  else if (profile_game)
    game = *profile_game;
  else if (auto official_words = core::json_opt_string(official, "minecraftArguments"))
    game = split_argument_words(core::trim_unicode(*official_words));
  else if (official_game)
    game = *official_game;
  else
    return fail(
        "Forge meta: нужны minecraftArguments, arguments.game или ванильные game-аргументы");

  // Tweakers go after whichever source was chosen: ["a.B", " "] adds "--tweakClass", "a.B", and
  // the blank entry is skipped.
  if (const json* tweakers = has_profile ? core::json_array(profile, "+tweakers") : nullptr) {
    for (const json& t : *tweakers) {
      if (!t.is_string()) continue;
      const std::string name = core::trim_unicode_copy(t.get_ref<const std::string&>());
      if (name.empty()) continue;
      game.push_back("--tweakClass");
      game.push_back(name);
    }
  }
  arguments["game"] = std::move(game);

  // JVM arguments, unlike game arguments, are added after the official ones. An official "jvm"
  // that is not a list stays as it is and takes no additions.
  if (const json* profile_jvm =
          profile_arguments ? core::json_array(*profile_arguments, "jvm") : nullptr) {
    if (!arguments.contains("jvm")) arguments["jvm"] = json::array();
    if (arguments["jvm"].is_array())
      for (const json& a : *profile_jvm) arguments["jvm"].push_back(a);
  }
  result["arguments"] = std::move(arguments);
  // The words of the text form are already in arguments.game, and the parent's content is already
  // in the result, so keeping either key would describe the same data twice.
  result.erase("minecraftArguments");
  result.erase("inheritsFrom");
  if (has_profile && profile.contains("mavenFiles")) result["mavenFiles"] = profile["mavenFiles"];
  return result;
}

}  // namespace vorn
