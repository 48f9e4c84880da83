// The README's uninstall of a `cmake --install`: scripts/uninstall PREFIX removes what that
// install put under the prefix, even after a package build (whose staged install under /usr
// writes over build/install_manifest.txt), and nothing else: not another program's files in
// the prefix, not a file outside it, not a file a Debian package owns.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "packaging/packaging.h"
#include "support/temp_home.h"

namespace vorn::test::packaging {
namespace {

const fs::path kBuild = VORN_BINARY_DIR;
const std::string kUninstall = (fs::path(VORN_SOURCE_DIR) / "scripts/uninstall").string();

Outcome install_into(const fs::path& prefix) {
  return run({VORN_CMAKE_COMMAND, "--install", kBuild, "--prefix", prefix});
}

// The manifest the install kept for the prefix; empty when there is none.
fs::path manifest_of(const fs::path& prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kBuild / "installed", ec)) {
    std::ifstream in(e.path());
    std::string first;
    std::getline(in, first);
    if (first == "prefix " + prefix.string()) return e.path();
  }
  return {};
}

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = home_.root() / "prefix";
    // Another program's files in the same prefix, and a file outside it.
    write_text(prefix_ / "bin/other-program", "#!/bin/sh\n");
    write_text(prefix_ / "share/applications/other.desktop", "[Desktop Entry]\n");
    write_text(outside_, "keep me");
  }
  std::set<fs::path> others() const {
    return {"bin/other-program", "share/applications/other.desktop"};
  }

  TempHome home_;
  fs::path prefix_;
  fs::path outside_ = home_.root() / "outside/keep.txt";
};

TEST_F(Uninstall, RemovesWhatTheInstallPutUnderThePrefixAfterAPackageBuild) {
  const Outcome installed = install_into(prefix_);
  ASSERT_EQ(installed.code, 0) << installed.out;
  ASSERT_TRUE(fs::is_regular_file(prefix_ / "bin/de-radarede"));
  const std::set<fs::path> ours = [&] {
    std::set<fs::path> all = files_below(prefix_);
    for (const auto& f : others()) all.erase(f);
    return all;
  }();
  EXPECT_GT(ours.size(), 10u);

  // The package build, as `scripts/package` makes it, after the install.
  const Outcome packaged = run({VORN_CPACK_COMMAND, "-G", "DEB", "--config",
                                kBuild / "CPackConfig.cmake", "-B", home_.root() / "package"});
  ASSERT_EQ(packaged.code, 0) << packaged.out;

  const Outcome removed = run({kUninstall, prefix_, kBuild});
  EXPECT_EQ(removed.code, 0) << removed.out;
  EXPECT_EQ(files_below(prefix_), others()) << removed.out;
  EXPECT_EQ(read_text(outside_), "keep me");
  EXPECT_EQ(manifest_of(prefix_), fs::path()) << "the manifest outlived the files it lists";

  // Once gone, there is nothing more to remove.
  const Outcome again = run({kUninstall, prefix_, kBuild});
  EXPECT_EQ(again.code, 1) << again.out;
  EXPECT_NE(again.out.find("has installed nothing into"), std::string::npos) << again.out;
}

TEST_F(Uninstall, KeepsWhatTheManifestNamesOutsideThePrefixAndSaysSo) {
  const Outcome installed = install_into(prefix_);
  ASSERT_EQ(installed.code, 0) << installed.out;
  const fs::path manifest = manifest_of(prefix_);
  ASSERT_FALSE(manifest.empty());
  // A manifest naming files outside the prefix, plainly and through "..".
  {
    std::ofstream out(manifest, std::ios::app);
    out << outside_.string() << "\n" << (prefix_ / "../outside/keep.txt").string() << "\n";
  }

  const Outcome removed = run({kUninstall, prefix_, kBuild});
  EXPECT_EQ(removed.code, 1) << removed.out;
  EXPECT_NE(removed.out.find("kept " + outside_.string() + ": not under"), std::string::npos)
      << removed.out;
  EXPECT_EQ(read_text(outside_), "keep me");
  // What was the install's is gone all the same; the manifest stays for what it kept.
  EXPECT_EQ(files_below(prefix_), others()) << removed.out;
  EXPECT_EQ(manifest_of(prefix_), manifest);
  fs::remove(manifest);
}

TEST_F(Uninstall, RemovesNothingFromAPrefixNothingWasInstalledInto) {
  const Outcome removed = run({kUninstall, prefix_, kBuild});
  EXPECT_EQ(removed.code, 1) << removed.out;
  EXPECT_EQ(files_below(prefix_), others());
}

// The README tells a player to uninstall that way, and never to feed install_manifest.txt to rm.
TEST(Readme, UninstallsACmakeInstallThroughTheScript) {
  const std::string readme = read_text(fs::path(VORN_SOURCE_DIR) / "README.md");
  const auto section = readme.find("## Uninstall");
  ASSERT_NE(section, std::string::npos);
  const std::string uninstall = readme.substr(section, readme.find("\n## ", section + 1) - section);
  EXPECT_NE(uninstall.find("\n    scripts/uninstall ~/.local "), std::string::npos) << uninstall;
  EXPECT_EQ(readme.find("install_manifest"), std::string::npos);
}

// The home screen asks for the version list at every start, and the list always asks the four
// loader services (a fresh Mojang cache spares only Mojang's manifest).
TEST(Readme, NetworkTableSaysTheLoaderListsAreAskedAtEveryStart) {
  const std::string readme = read_text(fs::path(VORN_SOURCE_DIR) / "README.md");
  const auto at = readme.find("\n| Forge (");
  ASSERT_NE(at, std::string::npos);
  const std::string row = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
  const auto when = row.find("at every start");
  ASSERT_NE(when, std::string::npos) << row;
  for (const char* host : {"`files.minecraftforge.net`", "`maven.neoforged.net`",
                           "`meta.fabricmc.net`", "`meta.quiltmc.org`"})
    EXPECT_NE(row.find(host, when), std::string::npos)
        << host << " is not among those asked at start";
}

}  // namespace
}  // namespace vorn::test::packaging
