// The install rules as a distribution uses them: `cmake --install` into a prefix gives the
// program, its menu entry, its icon in the hicolor theme and AppStream metadata that the
// desktop's own validators accept; the Debian package carries the same tree and asks only for
// what the launcher runs with.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "packaging/packaging.h"
#include "support/temp_home.h"

namespace vorn::test::packaging {
namespace {

const std::string kAppId = VORN_APP_ID;
// The sizes desktops and software centres ask the hicolor theme for.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

fs::path icon_png(const fs::path& share, int size, const std::string& name = kAppId) {
  const std::string dim = std::to_string(size) + "x" + std::to_string(size);
  return share / "icons/hicolor" / dim / "apps" / (name + ".png");
}

// One `cmake --install` of this build for the whole suite.
class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome();
    prefix_ = home_->root() / "prefix";
    install_ = run({VORN_CMAKE_COMMAND, "--install", VORN_BINARY_DIR, "--prefix", prefix_});
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_.code, 0) << install_.out; }

  static fs::path share() { return prefix_ / "share"; }
  static fs::path desktop_file() { return share() / "applications" / (kAppId + ".desktop"); }
  static fs::path metainfo_file() { return share() / "metainfo" / (kAppId + ".metainfo.xml"); }

  static inline TempHome* home_ = nullptr;
  static inline fs::path prefix_;
  static inline Outcome install_;
};

TEST_F(InstallTree, HoldsTheProgramItsMenuEntryTheIconAtEverySizeAndTheMetadata) {
  ASSERT_TRUE(fs::is_regular_file(prefix_ / "bin/de-radarede"));
  EXPECT_EQ(::access((prefix_ / "bin/de-radarede").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(desktop_file()));
  EXPECT_TRUE(fs::is_regular_file(metainfo_file()));
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(png_size(icon_png(share(), size)), (Size{size, size}));
  }
  const fs::path svg = share() / "icons/hicolor/scalable/apps" / (kAppId + ".svg");
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(svg.c_str(), nullptr, nullptr);
  ASSERT_NE(format, nullptr) << svg;
  EXPECT_STREQ(gdk_pixbuf_format_get_name(format), "svg");
}

TEST_F(InstallTree, MenuEntryValidatesAndStartsTheInstalledProgramUnderItsIcon) {
  const Outcome check = run({"desktop-file-validate", desktop_file()});
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_EQ(check.out, "") << "hints or warnings from desktop-file-validate";

  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> entry(g_key_file_new(), g_key_file_free);
  ASSERT_TRUE(g_key_file_load_from_file(entry.get(), desktop_file().c_str(),
                                        G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  auto value = [&](const char* key) {
    gchar* v = g_key_file_get_value(entry.get(), "Desktop Entry", key, nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
  };
  EXPECT_EQ(value("Type"), "Application");

  // The program the menu starts is the one installed beside the entry.
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(value("Exec").c_str(), nullptr, &argv, nullptr));
  const std::string program = argv[0];
  g_strfreev(argv);
  EXPECT_EQ(fs::path(program).filename(), "de-radarede");
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "bin" / fs::path(program).filename())) << program;

  // The icon is named, not a path, so the theme picks the size; the theme has each.
  const std::string icon = value("Icon");
  EXPECT_EQ(icon, kAppId);
  EXPECT_EQ(icon.find('/'), std::string::npos);
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(fs::is_regular_file(icon_png(share(), size, icon)));
  }
  EXPECT_TRUE(fs::is_regular_file(share() / "icons/hicolor/scalable/apps" / (icon + ".svg")));

  // The window says it is this entry (the window test checks what it really reports).
  EXPECT_EQ(value("StartupWMClass"), kAppId);

  gsize n = 0;
  gchar** categories =
      g_key_file_get_string_list(entry.get(), "Desktop Entry", "Categories", &n, nullptr);
  std::vector<std::string> listed(categories, categories + n);
  g_strfreev(categories);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Game"), listed.end());

  // The Russian desktop gets its own words, the rest the English ones.
  auto russian = [&](const char* key) {
    gchar* locale = g_key_file_get_locale_for_key(entry.get(), "Desktop Entry", key, "ru");
    const bool translated = locale && std::string_view(locale) == "ru";
    g_free(locale);
    if (!translated) return std::string();
    gchar* v = g_key_file_get_locale_string(entry.get(), "Desktop Entry", key, "ru", nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
  };
  for (const char* key : {"Name", "Comment", "GenericName"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(value(key), "");
    EXPECT_NE(russian(key), "");
  }
  EXPECT_NE(russian("Comment"), value("Comment"));
}

// The texts of the metadata's elements by name, in document order.
std::map<std::string, std::vector<std::string>> element_texts(const std::string& xml) {
  struct State {
    std::vector<std::string> open;
    std::map<std::string, std::vector<std::string>> texts;
  } state;
  GMarkupParser parser{};
  parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar** attrs,
                            const gchar** values, gpointer data, GError**) {
    auto* s = static_cast<State*>(data);
    s->open.push_back(name);
    // Attributes go in as "element@attribute".
    for (int i = 0; attrs[i]; ++i)
      s->texts[std::string(name) + "@" + attrs[i]].push_back(values[i]);
  };
  parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    static_cast<State*>(data)->open.pop_back();
  };
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
    auto* s = static_cast<State*>(data);
    if (s->open.empty()) return;
    std::string t(text, len);
    const auto b = t.find_first_not_of(" \n\t"), e = t.find_last_not_of(" \n\t");
    if (b != std::string::npos) s->texts[s->open.back()].push_back(t.substr(b, e - b + 1));
  };
  GMarkupParseContext* ctx =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &state, nullptr);
  const bool ok = g_markup_parse_context_parse(ctx, xml.data(), xml.size(), nullptr) &&
                  g_markup_parse_context_end_parse(ctx, nullptr);
  g_markup_parse_context_free(ctx);
  if (!ok) return {};
  return state.texts;
}

TEST_F(InstallTree, MetadataValidatesAndNamesTheMenuEntryThisVersionAndTheLicence) {
  const Outcome check = run({"appstreamcli", "validate", "--no-net", metainfo_file()});
  EXPECT_EQ(check.code, 0) << check.out;

  auto texts = element_texts(read_text(metainfo_file()));
  ASSERT_FALSE(texts.empty()) << "the metadata does not parse";
  EXPECT_EQ(texts["id"], std::vector<std::string>{kAppId});
  ASSERT_EQ(texts["launchable"].size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(share() / "applications" / texts["launchable"][0]))
      << texts["launchable"][0];
  EXPECT_EQ(texts["category"], std::vector<std::string>{"Game"});
  EXPECT_EQ(texts["content_rating@type"], std::vector<std::string>{"oars-1.1"});
  EXPECT_EQ(texts["project_license"], std::vector<std::string>{"GPL-3.0-or-later"});
  EXPECT_EQ(texts["metadata_license"], std::vector<std::string>{"CC0-1.0"});
  const auto& releases = texts["release@version"];
  EXPECT_NE(std::find(releases.begin(), releases.end(), VORN_VERSION), releases.end())
      << "no release entry for " << VORN_VERSION;

  // The project publishes no screenshots anywhere, so the metadata links only its homepage.
  EXPECT_EQ(texts["image"], std::vector<std::string>{});
  EXPECT_EQ(texts["url"], std::vector<std::string>{"https://deradarede.org"});
}

// "a (>= 1), b | c" → {a, b, c}.
std::vector<std::string> package_names(const std::string& relations) {
  std::vector<std::string> out;
  std::string name;
  bool in_version = false;
  for (char c : relations + ",") {
    if (c == '(') in_version = true;
    if (c == ')') in_version = false;
    if (in_version || c == ')' || c == ' ') continue;
    if (c == ',' || c == '|') {
      if (!name.empty()) out.push_back(name.substr(0, name.find(':')));
      name.clear();
    } else {
      name += c;
    }
  }
  return out;
}

TEST_F(InstallTree, PackageAsksOnlyForWhatTheLauncherRunsWith) {
  const fs::path deb = built_package();
  ASSERT_FALSE(deb.empty()) << "no package in VORN_PACKAGE_DIR";
  EXPECT_EQ(control_field(deb, "Package"), "de-radarede");
  EXPECT_EQ(control_field(deb, "Version"), VORN_VERSION);
  EXPECT_EQ(control_field(deb, "Section"), "games");
  // secret-tool clears the account key from the keyring, as the README's uninstall says.
  const std::vector<std::string> suggests = package_names(control_field(deb, "Suggests"));
  EXPECT_NE(std::find(suggests.begin(), suggests.end(), "libsecret-tools"), suggests.end());

  const std::vector<std::string> depends = package_names(control_field(deb, "Depends"));
  for (const char* wanted :
       {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libsecret-1-0", "xdg-utils"}) {
    SCOPED_TRACE(wanted);
    EXPECT_NE(std::find(depends.begin(), depends.end(), wanted), depends.end());
  }
  // Nothing that only builds or tests the launcher, in any relation.
  std::vector<std::string> all = depends;
  for (const char* field : {"Recommends", "Suggests", "Pre-Depends"})
    for (auto& name : package_names(control_field(deb, field))) all.push_back(name);
  // Compilers by name; build and test packages by a piece of their name.
  const std::vector<std::string> compilers = {"gcc", "g++", "cpp", "clang", "make"};
  const std::vector<std::string> parts = {
      "-dev",     "build-essential", "cmake",     "ninja-build", "nodejs",
      "npm",      "chromium",        "xvfb",      "openjdk",     "webkit2gtk-driver",
      "gtest",    "gmock",           "benchmark", "httplib",     "ayatana",
      "minisign", "openbox",         "appstream"};
  for (const auto& name : all) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::find(compilers.begin(), compilers.end(), name), compilers.end());
    for (const auto& part : parts)
      EXPECT_EQ(name.find(part), std::string::npos) << "the package asks for " << name;
  }
}

TEST_F(InstallTree, PackageCarriesTheInstallTreeUnderUsr) {
  const fs::path deb = built_package();
  ASSERT_FALSE(deb.empty()) << "no package in VORN_PACKAGE_DIR";
  const fs::path root = home_->root() / "unpacked";
  const Outcome unpack = run({"dpkg-deb", "--extract", deb, root});
  ASSERT_EQ(unpack.code, 0) << unpack.out;
  // The same files, but the program: a prefix keeps it in bin/, which users have on PATH; the
  // package, in section games, puts it in /usr/games.
  std::set<fs::path> expected = files_below(prefix_);
  ASSERT_EQ(expected.erase("bin/de-radarede"), 1u);
  expected.insert("games/de-radarede");
  EXPECT_EQ(files_below(root / "usr"), expected);
  EXPECT_EQ(::access((root / "usr/games/de-radarede").c_str(), X_OK), 0);
  EXPECT_FALSE(fs::exists(root / "usr/bin"));
  EXPECT_EQ(read_text(root / "usr/share/applications" / (kAppId + ".desktop")),
            read_text(desktop_file()));
}

}  // namespace
}  // namespace vorn::test::packaging
