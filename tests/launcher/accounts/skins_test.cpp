// The local skin library through its commands: the picture checks, the index and its lock.
#include "launcher/accounts/skins.h"

#include <gtest/gtest.h>

#include <future>

#include "core/base64.h"
#include "launcher/base/storage.h"
#include "support/auth_services.h"
#include "support/commands.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Tests the local skin library through its commands, together with the picture check and the id
// and variant rules beneath them. Skins are PNG files next to skins.json, which lists them and
// records the texture each one was uploaded as. A test either changes the library by command and
// reads the index back, or writes a prepared or damaged index and watches what the next command
// makes of it.
class SkinsTest : public AuthTest {
 protected:
  std::string b64(const std::string& png) { return core::base64_encode(png); }
  json add(const std::string& name = "Mine", const std::string& variant = "classic") {
    return ok("skins_add", {{"pngBase64", b64(fake_png())}, {"name", name}, {"variant", variant}});
  }
  fs::path index_file() { return *skins_dir() / "skins.json"; }
  json index() { return json::parse(read_text(index_file())); }
};

}  // namespace

TEST(SkinPng, DecodeChecks) {
  const std::string png = fake_png();
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::string big_ok = fake_png(64, 64, kMaxSkinPngBytes);
  const std::string big_bad = fake_png(64, 64, kMaxSkinPngBytes + 1);
  // The case needs base64 that ends in "=", so the size of this picture must not be a multiple of
  // 3.
  std::string unpadded = core::base64_encode(png);
  while (unpadded.back() == '=') unpadded.pop_back();
  // The size limit is inclusive: the largest picture passes and one more byte fails. The 20-byte
  // case stops before the height, which ends at byte 24 of a PNG, so its dimensions cannot be
  // read.
  const Case cases[] = {
      {"data url", "data:image/png;base64," + core::base64_encode(png), ""},
      {"bare with spaces", "  " + core::base64_encode(png) + "\n", ""},
      {"64x32", core::base64_encode(fake_png(64, 32)), ""},
      {"largest", core::base64_encode(big_ok), ""},
      {"one byte more", core::base64_encode(big_bad), "Файл скина слишком большой"},
      {"no padding", unpadded, "Файл не похож на картинку PNG"},
      {"128x128", core::base64_encode(fake_png(128, 128)),
       "Скин должен быть 64×64 или 64×32, а этот 128×128"},
      {"jpeg", core::base64_encode("\xff\xd8\xff\xe0" + std::string(60, 'j')),
       "Файл не похож на картинку PNG"},
      {"too short", core::base64_encode(png.substr(0, 20)), "Файл не похож на картинку PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_skin_png(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  EXPECT_EQ(*decode_skin_png("data:image/png;base64," + core::base64_encode(png)), png);
}

TEST(SkinPng, VariantsAndIds) {
  EXPECT_EQ(normalize_skin_variant("SLIM"), "slim");
  // Letter case is ignored but spaces are not trimmed, and what is not slim becomes classic.
  EXPECT_EQ(normalize_skin_variant("slim "), "classic");
  EXPECT_EQ(normalize_skin_variant("alex"), "classic");
  // An id depends on the picture and a number. Equal inputs give the same id, so adding one
  // picture twice needs two different numbers.
  EXPECT_EQ(new_skin_id("png", 1).size(), 16u);
  EXPECT_NE(new_skin_id("png", 1), new_skin_id("png", 2));
  EXPECT_EQ(new_skin_id("png", 7), new_skin_id("png", 7));
}

TEST_F(SkinsTest, AddUpdateRemoveAndSelect) {
  EXPECT_EQ(ok("skins_state"), json({{"saved", json::array()}, {"localSelected", nullptr}}));
  json first = add(std::string(50, 'n'), "SLIM");
  json second = add("  Second  ");
  EXPECT_EQ(first["name"], std::string(40, 'n'));
  EXPECT_EQ(first["variant"], "slim");
  EXPECT_EQ(second["name"], "Second");
  EXPECT_TRUE(second["dataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));
  json state = ok("skins_state");
  ASSERT_EQ(state["saved"].size(), 2u);
  EXPECT_EQ(state["saved"][0]["id"], second["id"]);  // newest first

  const std::string id = first["id"];
  ok("skins_select_local", {{"key", "saved:" + id}});
  EXPECT_EQ(ok("skins_state")["localSelected"], "saved:" + id);
  // A blank name and an empty picture mean "keep what is there", so just the variant changes.
  json updated =
      ok("skins_update", {{"id", id}, {"variant", "classic"}, {"name", "   "}, {"pngBase64", ""}});
  EXPECT_EQ(updated["name"], std::string(40, 'n'));
  EXPECT_EQ(updated["variant"], "classic");
  EXPECT_EQ(call("skins_update", {{"id", "nope"}, {"variant", "slim"}}).text, "Скин не найден");

  ok("skins_remove", {{"id", id}});
  // Removing the chosen skin clears the choice too, or it would point at an entry that is gone.
  EXPECT_TRUE(ok("skins_state")["localSelected"].is_null());
  EXPECT_FALSE(fs::exists(*skins_dir() / (id + ".png")));
  // An id becomes part of a file name, so one shaped like a path is refused. A well-formed id
  // without an entry counts as already removed and succeeds.
  EXPECT_EQ(call("skins_remove", {{"id", "../x"}}).text, "Неверный скин");
  EXPECT_TRUE(call("skins_remove", {{"id", "abc"}}).ok);
  ok("skins_select_local", {{"key", nullptr}});
  EXPECT_EQ(index()["skins"].size(), 1u);
  EXPECT_EQ(call("skins_add", {{"pngBase64", "nope"}, {"name", "x"}, {"variant", "x"}}).text,
            "Файл не похож на картинку PNG");
}

TEST_F(SkinsTest, ANewPictureDropsTheUploadRecord) {
  json skin = add();
  const std::string id = skin["id"];
  json doc = index();
  // Both records are planted by hand. After the update the skin's picture no longer matches tex1,
  // and a record left in place could make a later apply skip the upload. The built-in skin's
  // record must stay.
  doc["applied"]["saved:" + id] = "tex1";
  doc["applied"]["default:Steve:classic"] = "tex2";
  write_text(index_file(), doc.dump());
  ok("skins_update", {{"id", id}, {"variant", "slim"}, {"pngBase64", b64(fake_png(64, 32))}});
  EXPECT_EQ(index()["applied"], json({{"default:Steve:classic", "tex2"}}));
  ok("skins_remove", {{"id", id}});
  EXPECT_EQ(index()["applied"], json({{"default:Steve:classic", "tex2"}}));
}

// One entry that does not read costs only itself; a file that is not JSON at all is moved
// aside rather than replaced by an index that holds only the change.
TEST_F(SkinsTest, ABadEntryOrIndexLosesNothingElse) {
  json keep = add("Keep");
  json doc = index();
  doc["skins"].push_back({{"id", "broken"}, {"name", "no variant"}});
  // An entry may also be an array, in the order id, name, variant, created.
  doc["skins"].push_back({"arr1", "Array form", "slim", 5});
  write_text(index_file(), doc.dump());
  json state = ok("skins_state");
  EXPECT_EQ(state["saved"].size(), 1u);  // the array-form skin has no picture
  add("Another");
  // The add rewrites the index without the broken entry and turns the array into an object.
  // Another, Keep and arr1 are left, newest first.
  EXPECT_EQ(index()["skins"].size(), 3u);
  EXPECT_EQ(index()["skins"][1]["name"], "Keep");
  EXPECT_EQ(index()["skins"][2],
            json({{"id", "arr1"}, {"name", "Array form"}, {"variant", "slim"}, {"created", 5}}));

  write_text(index_file(), "{ not json");
  add("Fresh");
  bool aside = false;
  for (const auto& e : fs::directory_iterator(*skins_dir()))
    if (e.path().filename().string().starts_with("skins.unreadable-")) {
      aside = true;
      EXPECT_EQ(read_text(e.path()), "{ not json");
    }
  EXPECT_TRUE(aside);
}

TEST_F(SkinsTest, ConcurrentChangesKeepEveryEntry) {
  std::vector<std::future<cmd::Answer>> adds;
  // Each add has to read the index, change it and write it back. Without a lock, two at once could
  // start from the same copy and one entry would be lost.
  for (int i = 0; i < 8; ++i)
    adds.push_back(std::async(std::launch::async, [this, i] {
      return test::answer_of(app, "skins_add",
                             json{{"pngBase64", b64(fake_png())},
                                  {"name", "n" + std::to_string(i)},
                                  {"variant", "classic"}});
    }));
  for (auto& f : adds) EXPECT_TRUE(f.get().ok);
  EXPECT_EQ(index()["skins"].size(), 8u);
}

TEST_F(SkinsTest, OpenFolderUsesTheOpener) {
  const auto log = home.root() / "opened.txt";
  // The script appends its two arguments to a log, so the test sees what would have been opened.
  const auto opener = write_text(home.root() / "opener.sh",
                                 "#!/bin/sh\necho \"$1 $2\" >> '" + log.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  home.set_env("VORN_OPENER", opener.string());
  ok("skins_open_folder");
  // The log is read straight after the command, so the script must have finished by the time the
  // command answers.
  EXPECT_EQ(read_text(log), "open " + skins_dir()->string() + "\n");
}
