// The Debian package as a distribution takes one: a program built with Debian's hardening, the
// game in /usr/games with its manual page in section 6, a changelog, a machine-readable
// copyright file naming the launcher's licence and every part built into it, and nothing
// lintian calls an error or a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/ui_files.h"
#include "packaging/packaging.h"
#include "support/temp_home.h"

namespace vorn::test::packaging {
namespace {

// Points at the source tree, so README.md and LICENSE are read from there and compared with what
// the package carries.
const fs::path kSource = VORN_SOURCE_DIR;

// One unpacked copy of the package for the whole suite.
class Package : public ::testing::Test {
 protected:
  // Runs once before the first test. Problems are only recorded here, in deb_ and unpack_, and
  // SetUp turns them into a failure of each test.
  static void SetUpTestSuite() {
    home_ = new TempHome();
    deb_ = built_package();
    // Skipped without a package, which leaves unpack_ at its default exit code of -1. dpkg-deb
    // creates the target folder itself.
    if (!deb_.empty()) unpack_ = run({"dpkg-deb", "--extract", deb_, root()});
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the tests can take the unpacked tree
  // for granted. The missing package is checked first because unpack_ has no message to show in
  // that case.
  void SetUp() override {
    ASSERT_FALSE(deb_.empty()) << "no package in VORN_PACKAGE_DIR";
    ASSERT_EQ(unpack_.code, 0) << unpack_.out;
  }
  // Dereferences home_, so it and the two paths built on it may be used only between
  // SetUpTestSuite and TearDownTestSuite.
  static fs::path root() { return home_->root() / "unpacked"; }
  static fs::path program() { return root() / "usr/games/de-radarede"; }
  static fs::path doc() { return root() / "usr/share/doc/de-radarede"; }

  // Static because GoogleTest makes a new fixture object for each test, while the unpacked tree is
  // shared by them all.
  static inline TempHome* home_ = nullptr;
  static inline fs::path deb_;
  static inline Outcome unpack_;
};

// Gives an empty string when gzip fails or cannot start, the same as for an empty file, so a
// caller that needs the text has to check for emptiness.
std::string gunzip(const fs::path& file) {
  const Outcome r = run({"gzip", "-dc", file});
  return r.code == 0 ? r.out : "";
}

// Searches line by line so that ^ in a pattern means the start of a line of tool output, not the
// start of the whole text.
bool has_line(const std::string& text, const std::regex& pattern) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, pattern)) return true;
  return false;
}

TEST_F(Package, ProgramIsBuiltWithDebiansHardening) {
  const Outcome header = run({"readelf", "-hW", program()});
  const Outcome dynamic = run({"readelf", "-dW", program()});
  const Outcome segments = run({"readelf", "-lW", program()});
  const Outcome symbols = run({"readelf", "--dyn-syms", "-W", program()});
  // A readelf that failed or never started must stop the test here; otherwise its empty output
  // would look like missing hardening.
  for (const Outcome* r : {&header, &dynamic, &segments, &symbols}) ASSERT_EQ(r->code, 0) << r->out;

  // PIE: a position-independent executable.
  EXPECT_TRUE(has_line(header.out, std::regex(R"(Type:\s+DYN\b)"))) << header.out;
  // Shared libraries have the type DYN as well; the PIE flag is what marks the file as an
  // executable.
  EXPECT_TRUE(has_line(dynamic.out, std::regex(R"(\(FLAGS_1\).*\bPIE\b)"))) << dynamic.out;
  // relro + BIND_NOW: the relocations are resolved at start and made read-only.
  EXPECT_TRUE(has_line(segments.out, std::regex(R"(^\s*GNU_RELRO\b)"))) << segments.out;
  EXPECT_TRUE(has_line(dynamic.out, std::regex(R"(\(FLAGS\).*\bBIND_NOW\b)"))) << dynamic.out;
  // The linker records immediate binding in two dynamic entries, and both are required. \bNOW\b
  // cannot match inside BIND_NOW, because an underscore counts as a word character.
  EXPECT_TRUE(has_line(dynamic.out, std::regex(R"(\(FLAGS_1\).*\bNOW\b)"))) << dynamic.out;
  // The stack protector and fortified libc calls show as the checking functions it imports.
  std::set<std::string> checked;
  bool stack_protector = false;
  // The name has to end right after _chk: "__memcpy_chk@GLIBC" yields "__memcpy_chk", while
  // "__stack_chk_fail" does not match and so cannot pass for a fortified call.
  const std::regex chk(R"(\b(__\w+_chk)(@|\s|$))");
  std::istringstream in(symbols.out);
  for (std::string line; std::getline(in, line);) {
    // UND marks a symbol the program imports; symbols it defines itself prove nothing about the
    // libc calls it makes.
    if (line.find(" UND ") == std::string::npos) continue;
    if (line.find("__stack_chk_fail") != std::string::npos) stack_protector = true;
    std::smatch m;
    if (std::regex_search(line, m, chk) && m[1] != "__stack_chk_fail") checked.insert(m[1]);
  }
  EXPECT_TRUE(stack_protector) << "no __stack_chk_fail: built without the stack protector";
  EXPECT_FALSE(checked.empty()) << "no __*_chk function: built without _FORTIFY_SOURCE";
  std::cout << "fortified functions imported: " << checked.size() << "\n";
}

TEST_F(Package, GameSitsInUsrGamesWithItsManualPageInSectionSix) {
  EXPECT_EQ(control_field(deb_, "Section"), "games");
  EXPECT_TRUE(fs::is_regular_file(program()));
  // The whole folder must be absent, so a second program or a link placed there fails too.
  EXPECT_FALSE(fs::exists(root() / "usr/bin"));

  const fs::path page = root() / "usr/share/man/man6/de-radarede.6.gz";
  const std::string text = gunzip(page);
  ASSERT_FALSE(text.empty()) << page;
  EXPECT_TRUE(text.starts_with(".TH DE-RADAREDE 6 ")) << text.substr(0, 80);
  EXPECT_NE(text.find("DE Radarede " VORN_VERSION), std::string::npos);
  // With -l man formats this very file instead of searching its path, so a page installed on the
  // machine cannot stand in for it.
  const Outcome shown = run({"man", "--warnings", "-E", "UTF-8", "-l", page});
  EXPECT_EQ(shown.code, 0) << shown.out;
  EXPECT_NE(shown.out.find("ENVIRONMENT"), std::string::npos);
  EXPECT_NE(shown.out.find("FILES"), std::string::npos);

  // Every environment variable the README names is in the manual page.
  const std::string readme = read_text(kSource / "README.md");
  // Takes only names that fill the backquotes: capitals with an underscore, HOME, PATH, or a
  // lower-case name ending in _proxy. `VORN_VERSION` matches, `README` has no underscore and does
  // not, and neither does `VORN_VERSION=1`.
  const std::regex variable(R"(`([A-Z][A-Z0-9]*_[A-Z0-9_]+|HOME|PATH|[a-z]+_proxy)`)");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), variable);
       it != std::sregex_iterator(); ++it)
    named.insert((*it)[1]);
  // Guards the loop below, which would pass without checking anything if the pattern stopped
  // matching the README.
  EXPECT_GT(named.size(), 10u);
  for (const auto& name : named) EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(Package, ChangelogIsDebiansAndNamesThisVersion) {
  const fs::path changelog = home_->root() / "changelog";
  // dpkg-parsechangelog gets a plain-text copy, written beside the unpacked tree so that the tree
  // stays as the package had it.
  write_text(changelog, gunzip(doc() / "changelog.gz"));
  const Outcome version = run({"dpkg-parsechangelog", "-l", changelog, "-S", "Version"});
  EXPECT_EQ(version.code, 0) << version.out;
  // run appends standard error to the output, so a warning from the parser breaks this equality as
  // well.
  EXPECT_EQ(version.out, VORN_VERSION "\n");
  const Outcome maintainer = run({"dpkg-parsechangelog", "-l", changelog, "-S", "Maintainer"});
  // control_field strips the trailing newline that the tool prints, so it is put back for the
  // comparison.
  EXPECT_EQ(maintainer.out, control_field(deb_, "Maintainer") + "\n");
}

// The copyright file's paragraphs, each as its fields (continuation lines joined by "\n").
using Paragraph = std::map<std::string, std::string>;
// Reads the text in one pass, remembering the last field name so that indented lines can be added
// to it. A line that is neither blank, indented nor "Name: value" makes the whole result empty,
// which the caller sees as a wrong format.
std::vector<Paragraph> paragraphs(const std::string& text) {
  // Starts with one empty paragraph so that out.back() is valid from the first line on.
  std::vector<Paragraph> out(1);
  std::string field;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      // A new paragraph is opened only after one with content, so several blank lines in a row
      // count as one separator.
      if (!out.back().empty()) out.emplace_back();
    } else if (line[0] == ' ') {
      out.back()[field] += "\n" + line.substr(1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      field = line.substr(0, colon);
      // Skips the colon and the space after it: in "License: Expat" the colon is at 7 and the
      // value starts at 9. For a bare "License:" of 8 characters, min gives 8 and an empty value,
      // where substr(9) would throw.
      out.back()[field] = line.substr(std::min(line.size(), colon + 2));
    } else {
      return {};  // not the format
    }
  }
  // Blank lines at the end, or an empty text, leave an empty paragraph behind.
  if (out.back().empty()) out.pop_back();
  return out;
}

std::string first_line(const std::string& value) {
  return value.substr(0, value.find('\n'));
}

TEST_F(Package, CopyrightNamesTheLicenceAndEveryPartBuiltIntoTheInterface) {
  const auto parts = paragraphs(read_text(doc() / "copyright"));
  // Has to be fatal, since parts[0] is read next and a text that did not parse gives an empty
  // vector.
  ASSERT_GT(parts.size(), 3u) << "the copyright file is not in the machine-readable format";
  EXPECT_EQ(parts[0].at("Format"),
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  std::map<std::string, std::string> licence_of;
  // Maps each Files pattern to the short licence name on the first line of License. Paragraphs
  // without Files, such as the header, are left out.
  for (const auto& p : parts)
    if (p.contains("Files")) licence_of[p.at("Files")] = first_line(p.at("License"));
  EXPECT_EQ(licence_of["*"], "GPL-3+");
  EXPECT_EQ(licence_of["ui/static/skins/*"], "GPL-3+");
  // Looks for the paragraph that stands alone and holds the licence text, not one that merely
  // applies the licence to some files.
  const auto gpl = std::find_if(parts.begin(), parts.end(), [](const Paragraph& p) {
    return !p.contains("Files") && p.contains("License") && first_line(p.at("License")) == "GPL-3+";
  });
  ASSERT_NE(gpl, parts.end()) << "no licence paragraph for GPL-3+";
  EXPECT_NE(gpl->at("License").find("either version 3 of the License, or"), std::string::npos);
  EXPECT_NE(gpl->at("License").find("/usr/share/common-licenses/GPL-3"), std::string::npos);

  const std::map<std::string, std::string> bundled = {{"svelte", "Expat"},
                                                      {"three", "Expat"},
                                                      {"skinview3d", "Expat"},
                                                      {"dompurify", "MPL-2.0 or Apache-2.0"},
                                                      {"@lucide/svelte", "ISC and Expat"},
                                                      {"@fontsource-variable/inter", "OFL-1.1"}};
  for (const auto& [name, licence] : bundled) {
    SCOPED_TRACE(name);
    // A package missing from the file gives an empty string here, so it shows as a mismatch under
    // its traced name.
    EXPECT_EQ(licence_of["ui/node_modules/" + name + "/*"], licence);
  }

  // The program's interface carries the notices of exactly the packages the file lists.
  const EmbeddedUi ui = embedded_ui();
  const EmbeddedFile* notices = find_ui_file(ui.files, "/licenses.txt");
  // The path is compared too, so that some other file returned by the lookup cannot pass for the
  // notices.
  ASSERT_TRUE(notices && notices->path == "/licenses.txt") << "no licenses.txt in the interface";
  std::string text;
  ASSERT_TRUE(brotli_decompress(notices->data, notices->size, text));
  std::set<std::string> noticed, listed;
  std::istringstream in(text);
  // Each notice starts with a heading whose first word is the package: in "==> three x" the next
  // space is at 9, so 5 characters are taken from position 4, "three".
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("==> ")) noticed.insert(line.substr(4, line.find(' ', 4) - 4));
  for (const auto& [files, licence] : licence_of)
    if (files.starts_with("ui/node_modules/"))
      listed.insert(files.substr(16, files.size() - 16 - 2));
  EXPECT_EQ(noticed, listed);
  for (const auto& [name, licence] : bundled) EXPECT_TRUE(noticed.contains(name)) << name;
  for (const char* notice : {"Copyright (c) 2016-", "SIL OPEN FONT LICENSE Version 1.1",
                             "Mozilla Public License", "Apache License", "ISC License"})
    EXPECT_NE(text.find(notice), std::string::npos) << notice;
}

TEST(ProjectLicence, IsTheGnuGplVersionThree) {
  const std::string text = read_text(kSource / "LICENSE");
  // A phrase that is absent gives npos, which is far above 200, so one comparison covers both
  // missing and misplaced titles.
  EXPECT_TRUE(text.find("GNU GENERAL PUBLIC LICENSE") < 200 &&
              text.find("Version 3, 29 June 2007") < 200)
      << text.substr(0, 200);
  // Systems without Debian's copy of the licence skip the full comparison and rely on the title
  // check above.
  const fs::path debian = "/usr/share/common-licenses/GPL-3";
  if (fs::exists(debian)) {
    EXPECT_EQ(text, read_text(debian));
  }
}

TEST(Lintian, FindsNoErrorAndNoWarningInThePackage) {
  const fs::path deb = built_package();
  ASSERT_FALSE(deb.empty()) << "no package in VORN_PACKAGE_DIR";
  // No tag is suppressed: at the time of writing lintian has nothing to say, not even info.
  std::vector<std::string> argv = {
      "lintian", "--fail-on", "error,warning", "--display-info", "--tag-display-limit", "0", deb};
  // If lintian is not installed the code is -1, so the test fails instead of passing unchecked.
  const Outcome r = run(argv);
  std::cout << r.out;
  EXPECT_EQ(r.code, 0) << r.out;
  // And no line of either level, whatever its exit code says.
  EXPECT_FALSE(has_line(r.out, std::regex(R"(^[EW]: )"))) << r.out;
}

}  // namespace
}  // namespace vorn::test::packaging
