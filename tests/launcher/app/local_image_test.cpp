/*
 * Checks how a request path becomes an image from an instance folder, and above all which requests
 * are refused. The path is decoded and split into an instance id and a relative path, the file
 * must have an allowed extension and size and lie inside the instance, and any refusal is a bare
 * 404. The fixture builds one version, one library copy and a set of awkward files. One test uses
 * a hook that runs just before the file is opened, to change the disk under the request.
 */
#include "launcher/app/local_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "launcher/base/storage.h"
#include "launcher/instances/instances.h"
#include "support/deadline.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::write_text;

class LocalImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    // Asked for only after the reset, so that the games folder is worked out from this test's
    // temporary home and not from an earlier one.
    fs::path games = *games_root_dir(std::nullopt);
    write_text(games / "versions/1.21/1.21.jar", "j");
    write_text(games / "versions/1.21/1.21.json", "{}");
    inst = games / "home/1.21";
    write_text(inst / "screenshots/a.png", "PNGDATA");
    write_text(inst / "screenshots/SHOT.PNG", "P2");
    write_text(inst / "screenshots/b.jpeg", "J");
    write_text(inst / "screenshots/c.webp", "W");
    write_text(inst / "options.txt", "fov:0.5");
    // Names with control characters: the disk takes them, the scheme must not serve them.
    for (const char* name : {"a\n.png", "a\x7f.png", "a\xc2\x85.png"})
      write_text(inst / "screenshots" / name, "CTRL");
    // The two sizes sit on either side of the limit: a file of exactly kLocalImageMaxBytes is
    // served, one byte more gives 404.
    write_text(inst / "screenshots/exact.png", std::string(kLocalImageMaxBytes, 'x'));
    write_text(inst / "screenshots/over.png", std::string(kLocalImageMaxBytes + 1, 'x'));
    // A directory with an image's name has the right extension, so only a check of the file type
    // can refuse it.
    fs::create_directories(inst / "screenshots/folder.png");
    write_text(home.root() / "secret.png", "SECRET");
    // The link lies inside the instance while its target lies outside, so checking the text of the
    // path alone would let it through.
    fs::create_symlink(home.root() / "secret.png", inst / "screenshots/escape.png");
    write_text(games / "home/_instances/c00000000000000ff/saves/w/icon.png", "ICON");
    InstancesManifest library;
    // This entry is what makes the id known. The table also asks for an id of the same form that
    // is not in the manifest, and that one gets 404.
    library.copies.push_back({"c00000000000000ff", "1.21", "Copy", std::nullopt, 0, std::nullopt});
    ASSERT_TRUE(save_instances_manifest(library));
  }
  void TearDown() override { reset_data_root_for_tests(); }
  TempHome home;
  fs::path inst;
};

TEST_F(LocalImageTest, TableOfPaths) {
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  // An escaped slash and a plain one lead to the same file, a doubled leading slash is accepted
  // and the query is ignored: "//1.21/screenshots/a.png?v=2" serves screenshots/a.png of 1.21.
  const Case cases[] = {
      {"/1.21%2Fscreenshots%2Fa.png", 200, "image/png"},
      {"/1.21/screenshots/a.png", 200, "image/png"},
      {"//1.21/screenshots/a.png?v=2", 200, "image/png"},
      {"/1.21/screenshots/SHOT.PNG", 200, "image/png"},
      {"/1.21/screenshots/b.jpeg", 200, "image/jpeg"},
      {"/1.21/screenshots/exact.png", 200, "image/png"},
      {"/c00000000000000ff%2Fsaves%2Fw%2Ficon.png", 200, "image/png"},
      // The file is looked up without the blanks around the relative path.
      {"/1.21%2F%20screenshots%2Fa.png", 200, "image/png"},
      {"/1.21/screenshots/c.webp", 404, ""},
      {"/1.21/screenshots/over.png", 404, ""},
      {"/1.21/screenshots/folder.png", 404, ""},
      {"/1.21/screenshots/missing.png", 404, ""},
      {"/1.21/screenshots/escape.png", 404, ""},
      {"/1.21/screenshots/../../../../../../secret.png", 404, ""},
      {"/1.22/screenshots/a.png", 404, ""},
      {"/cffffffffffffffff/a.png", 404, ""},
      {"/1.21%2Fscreenshots%2Fa.png%4", 404, ""},
      {"/1.21/screenshots/%zz.png", 404, ""},
      {"/1.21/screenshots/%ff.png", 404, ""},
      {"/1.21", 404, ""},
      {"", 404, ""},
      {"/1.21/.png", 404, ""},
      // A decoded NUL would end the name the system opens before the checked extension.
      {"/1.21/options.txt%00.png", 404, ""},
      {"/1.21%2Fscreenshots%2Fa.png%00.png", 404, ""},
      {"/1.21/screenshots/a%0A.png", 404, ""},
      {"/1.21/screenshots/a%7F.png", 404, ""},
      {"/1.21/screenshots/a%C2%85.png", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = serve_local_image(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    // A refusal carries no body and no headers, so the answer does not reveal whether the file is
    // missing, too large or outside the instance.
    if (c.status == 404) {
      EXPECT_TRUE(r.body.empty());
      EXPECT_TRUE(r.headers.empty());
    } else {
      // The headers are a vector of pairs, so this comparison fixes their order too.
      EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", c.type}, {"Cache-Control", "max-age=60"}}));
    }
  }
  EXPECT_EQ(serve_local_image("/1.21/screenshots/a.png").body, "PNGDATA");
}

// What stands at the name when the file is opened is what counts: a link or a pipe swapped in
// after the request was read is never served nor waited on, and a folder swapped for a link
// out of the instance serves nothing from there. A link that stays inside still serves.
TEST_F(LocalImageTest, ASwapBeforeTheOpenServesNothingFromOutside) {
  write_text(home.root() / "outside/a.png", "OUTSIDE");
  // The link stores a path, not the folder itself, so it still works after each round deletes and
  // recreates screenshots.
  fs::create_directory_symlink(inst / "screenshots", inst / "shots");
  struct Case {
    std::string name;
    std::string path;
    // Receives the path about to be opened and runs after the request has been read, which puts
    // the change exactly between the two steps.
    std::function<void(const fs::path&)> swap;
    int status;
  };
  // Clears the name first, since neither a symlink nor a pipe can be created where something
  // already exists.
  auto replace = [](const fs::path& p) { fs::remove_all(p); };
  const Case cases[] = {
      {"a link to a file outside", "/1.21/screenshots/a.png",
       [&](const fs::path& p) {
         replace(p);
         fs::create_symlink(home.root() / "outside/a.png", p);
       },
       404},
      {"a pipe", "/1.21/screenshots/a.png",
       [&](const fs::path& p) {
         replace(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       404},
      {"its folder a link out", "/1.21/screenshots/a.png",
       [&](const fs::path& p) {
         // The folder is swapped, not the file. The outside folder holds an a.png too, so an open
         // that followed the new link would succeed and return "OUTSIDE".
         fs::rename(p.parent_path(), inst / "kept");
         fs::create_directory_symlink(home.root() / "outside", p.parent_path());
       },
       404},
      {"a folder linked inside", "/1.21/shots/b.jpeg", [](const fs::path&) {}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before may have left a link in place of this folder. remove_all deletes the link
    // itself and leaves its target alone, so the outside file survives for later rounds.
    fs::remove_all(inst / "screenshots");
    fs::remove_all(inst / "kept");
    write_text(inst / "screenshots/a.png", "PNGDATA");
    write_text(inst / "screenshots/b.jpeg", "J");
    set_local_image_open_hook_for_tests(c.swap);
    LocalImageResponse r{};
    {
      // Opening a pipe for reading normally blocks until a writer appears, and none ever does
      // here, so the call runs under a time limit.
      test::Deadline deadline("the image answer", std::chrono::seconds(60));
      r = serve_local_image(c.path);
    }
    // The hook is kept outside the fixture and would otherwise run for the requests of later
    // tests.
    set_local_image_open_hook_for_tests(nullptr);
    EXPECT_EQ(r.status, c.status);
    // The only row that succeeds asks for b.jpeg, whose content is "J".
    EXPECT_EQ(r.body, c.status == 200 ? "J" : "");
  }
}

// A malformed escape is refused, never read as the literal text: files named like one are
// served only when the request escapes their '%' itself.
TEST_F(LocalImageTest, AMalformedEscapeIsRefusedEvenWhenAFileHasItsLiteralName) {
  for (const char* name : {"a%4g.png", "%zz.png", "100%.png", "b%4.png", "c%g4.png"})
    write_text(inst / "screenshots" / name, "LITERAL");
  const char* refused[] = {"/1.21/screenshots/a%4g.png", "/1.21/screenshots/%zz.png",
                           "/1.21/screenshots/100%.png", "/1.21/screenshots/b%4.png",
                           "/1.21/screenshots/c%g4.png", "/1.21%2Fscreenshots%2Fa%4g.png"};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    const auto r = serve_local_image(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.body.empty());
  }
  // "%25" decodes to "%", giving the real name a%4g.png. Decoding has to happen exactly once: a
  // second pass would meet "%4g" and refuse the request.
  const auto escaped = serve_local_image("/1.21/screenshots/a%254g.png");
  EXPECT_EQ(escaped.status, 200);
  EXPECT_EQ(escaped.body, "LITERAL");
}

TEST_F(LocalImageTest, SafeInstancePathRules) {
  struct Case {
    std::optional<std::string> rel;
    std::string expected;  // a path below the instance, or the error
  };
  // Backslashes count as separators, and leading or doubled ones vanish. A ".." part is refused
  // even in "saves/../x", which would stay inside the instance, while "..." is an ordinary name. A
  // colon is refused anywhere, which covers drive letters.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"\\", ""},
      {"/", ""},
      {".", ""},
      {"screenshots/a.png", "screenshots/a.png"},
      {"\\screenshots\\\\a.png", "screenshots/a.png"},
      {".../x", ".../x"},
      {"saves/../x", "Некорректный путь"},
      {"..", "Некорректный путь"},
      {"C:\\x", "Некорректный путь"},
      {"a:b", "Некорректный путь"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel.value_or("none"));
    auto r = safe_instance_path("1.21", c.rel);
    if (c.expected == "Некорректный путь") {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.expected);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      // The empty case is kept apart because joining an empty path adds a trailing separator, and
      // the result would not compare equal to inst.
      EXPECT_EQ(*r, c.expected.empty() ? inst : inst / c.expected);
    }
  }
  // An empty id is refused as such, while a blank one passes that check and fails later, when no
  // instance is found for it.
  EXPECT_EQ(safe_instance_path("", std::nullopt).error().text(), "Пустой id");
  EXPECT_EQ(safe_instance_path(" ", std::nullopt).error().text(), "Сборка не найдена");
}

TEST(LowercaseExtension, Examples) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the last part of the path counts, and in it only what follows the last dot: "a.tar.GZ"
  // gives "gz". A dot at the very start begins a name, not an extension, so ".png" has none. A
  // trailing slash is ignored.
  const Case cases[] = {{"Shot.PNG", "png"},   {"a.tar.GZ", "gz"}, {".png", ""},
                        {"readme", ""},        {"name.", ""},      {"..", ""},
                        {"dir\\x.JPG", "jpg"}, {"a.png/", "png"},  {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lowercase_extension(c.in), c.out);
  }
}

}  // namespace
}  // namespace vorn
