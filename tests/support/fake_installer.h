#pragma once
// Stand-ins for the mod loaders' jars, built with the machine's javac at test time:
//  - a loader installer whose behaviour comes from the fake.properties inside it (below), with
//    the version.json, install_profile.json and maven/ files a real installer carries;
//  - a loader main class (cpw.mods.bootstraplauncher.BootstrapLauncher, the launch wrapper,
//    ForgeWrapper) that records its name and system properties in fakeloader.txt in its working
//    folder and hands over to the fake game's main class;
//  - a complete (or thin) patched client jar as the installers leave it.
//
// fake.properties keys (all optional), acted on in this order:
//   stdout=a|b            lines printed on standard output
//   stderr=c|d            lines printed on standard error
//   stderr.badutf8=1      then a line of 0xFF bytes on standard error, "after-bad-err" on
//                         standard error and "after-bad-out" on standard output
//   require=x,y           paths relative to the working folder; one missing: exit 7
//   record=args.txt       writes each argument on a line, then "user.dir=<cwd>"
//   create=p,q            writes each path: a full client jar, or "{}" for a .json path
//   create.thin=p         writes a 1 KiB client jar
//   sleep=ms              sleeps
//   exit=n                exits with n (else 0)
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorn::test {

struct FakeInstallerSpec {
  nlohmann::json version_json;                             // null: no version.json entry
  nlohmann::json install_profile;                          // null: no install_profile.json entry
  std::map<std::string, std::string> properties;           // fake.properties
  std::vector<std::pair<std::string, std::string>> extra;  // more entries (maven/...), bytes
};

// The installer jar's bytes.
std::string fake_installer_jar(const FakeInstallerSpec& spec);

// A jar whose main class is `main_class` (dotted), forwarding to the fake game.
const std::string& fake_loader_main_jar(const std::string& main_class);

// A ZIP of at least 8 entries and 64 KiB holding net/minecraft/client/Minecraft.class (or only
// net/minecraft/client/main/Main.class); the thin one is small.
std::string full_client_jar_bytes(bool main_class_only = false);
std::string thin_client_jar_bytes();

// A ZIP of the given entries.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace vorn::test
