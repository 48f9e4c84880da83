// The server list file: the NBT codec on a file with every tag type, adding and unhiding a
// server, address keys and merging lists.
#include "launcher/instances/nbt.h"

#include <gtest/gtest.h>

#include "support/peak_memory.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Big-endian NBT written by hand, so the reader is tested against bytes it did not write.
struct Bytes {
  std::string out;
  Bytes& u(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
  }
  Bytes& str(std::string_view s) {
    u(s.size(), 2);
    out += s;
    return *this;
  }
  Bytes& tag(int type, std::string_view name) { return u(type, 1).str(name); }
  Bytes& end() { return u(0, 1); }
};

std::string server(Bytes b, std::string_view name, std::string_view ip, int hidden = -1) {
  if (!name.empty()) b.tag(8, "name").str(name);
  b.tag(8, "ip").str(ip);
  if (hidden >= 0) b.tag(1, "hidden").u(hidden, 1);
  b.tag(8, "icon").str("iVBORw0KGgo=");
  b.tag(1, "acceptTextures").u(1, 1);
  return b.end().out;
}

// A list of every tag type around three servers.
std::string every_tag_file(int hidden = 1) {
  Bytes b;
  b.tag(10, "");
  b.tag(9, "servers").u(10, 1).u(3, 4);
  b.out += server({}, "Alpha", "a.example:25565");
  b.out += server({}, "Hidden", "MC.Example.org.", hidden);
  b.out += server({}, "", "b.example");
  b.tag(1, "byte").u(0x80, 1);
  b.tag(2, "short").u(0xfffe, 2);
  b.tag(3, "int").u(0x01020304, 4);
  b.tag(4, "long").u(0x8000000000000001ull, 8);
  b.tag(5, "nan").u(0x7fc00001, 4);  // a NaN with a payload
  b.tag(6, "double").u(0x400921fb54442d18ull, 8);
  b.tag(7, "bytes").u(3, 4).u(0x01ff7f, 3);
  b.tag(8, "text").str(
      std::string("a\xc0\x80"
                  "b\xed\xa0\xbd\xed\xb8\x80",
                  10));  // NUL and U+1F600
  b.tag(9, "empty").u(0, 1).u(0, 4);
  b.tag(11, "ints").u(2, 4).u(1, 4).u(0xffffffff, 4);
  b.tag(12, "longs").u(1, 4).u(5, 8);
  b.tag(10, "nested").tag(9, "lists").u(9, 1).u(1, 4).u(3, 1).u(1, 4).u(7, 4).end();
  return b.end().out;
}

class ServerList : public ::testing::Test {
 protected:
  fs::path dat() const { return game / "servers.dat"; }
  TempHome home;
  fs::path game = home.root() / "game";
};

TEST(NbtCodec, ReadsAndWritesEveryTagTypeByteForByte) {
  const std::string file = every_tag_file();
  auto root = parse_nbt(file);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->tag.members.size(), 13u);
  EXPECT_EQ(root->tag.find("nan")->number, 0x7fc00001);
  EXPECT_EQ(mutf8_to_utf8(root->tag.find("text")->bytes), std::string("a\0b\U0001F600", 7));
  EXPECT_EQ(utf8_to_mutf8(std::string("a\0b\U0001F600", 7)), root->tag.find("text")->bytes);
  EXPECT_EQ(root->tag.find("empty")->list_type, NbtType::End);
  EXPECT_EQ(*write_nbt(*root), file);

  for (std::string bad :
       {std::string(), file.substr(0, file.size() - 1), file + "x", std::string("\x0d\x00\x00", 3),
        std::string("\x0a\x00\x00\x07\x00\x01x\xff\xff\xff\xff", 12),
        std::string("\x0a\x00\x00\x09\x00\x01l\x00\x00\x00\x00\x02", 12)})
    EXPECT_FALSE(parse_nbt(bad)) << bad.size();
  // Deep nesting is refused, not recursed into without end.
  Bytes deep;
  deep.tag(10, "");
  for (int i = 0; i < 600; ++i) deep.tag(10, "d");
  EXPECT_FALSE(parse_nbt(deep.out));
}

// Every NBT number is signed: a byte, short, int or long (and an array's items) with the top bit
// set reads as negative, one without it as positive.
TEST(NbtCodec, NumbersReadSignedAtEveryWidth) {
  Bytes b;
  b.tag(10, "");
  b.tag(1, "byte").u(0x80, 1);
  b.tag(1, "top byte").u(0x7f, 1);
  b.tag(2, "short").u(0xfffe, 2);
  b.tag(3, "int").u(0xffff9c40, 4);
  b.tag(3, "top int").u(0x7fffffff, 4);
  b.tag(4, "long").u(0x8000000000000001ull, 8);
  b.tag(11, "ints").u(1, 4).u(0xffffffff, 4);
  b.tag(12, "longs").u(1, 4).u(0xfffffffffffffffeull, 8);
  auto root = parse_nbt(b.end().out);
  ASSERT_TRUE(root) << root.error();
  struct Case {
    const char* name;
    std::int64_t value;
  };
  const Case cases[] = {
      {"byte", -128},          {"top byte", 127},       {"short", -2}, {"int", -25536},
      {"top int", 2147483647}, {"long", INT64_MIN + 1}, {"ints", -1},  {"longs", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NbtTag* tag = root->tag.find(c.name);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->numbers.empty() ? tag->number : tag->numbers.front(), c.value);
  }
}

// A list's items are written without their own type, so one of another type would leave the
// file unreadable; the writer refuses it instead.
TEST(NbtCodec, AListItemOfAnotherTypeIsNotWritten) {
  NbtTag text = nbt_string("x");
  NbtTag compound;
  compound.type = NbtType::Compound;
  NbtTag number;
  number.type = NbtType::Int;
  struct Case {
    const char* name;
    NbtType list_type;
    std::vector<NbtTag> items;
    bool writes;
  };
  const Case cases[] = {
      {"a compound among strings", NbtType::String, {text, compound}, false},
      {"a number in a list of End", NbtType::End, {number}, false},
      {"a string among compounds", NbtType::Compound, {compound, text}, false},
      {"strings only", NbtType::String, {text, text}, true},
      {"an empty list of any type", NbtType::Int, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NbtRoot root;
    root.tag.type = NbtType::Compound;
    NbtTag list;
    list.type = NbtType::List;
    list.list_type = c.list_type;
    list.items = c.items;
    root.tag.members.emplace_back("l", list);
    auto bytes = write_nbt(root);
    ASSERT_EQ(bytes.has_value(), c.writes);
    if (c.writes) {
      EXPECT_TRUE(parse_nbt(*bytes));
    }
  }
}

// A tag takes far more memory than its bytes in the file; the reader counts what it holds.
TEST(NbtCodec, TagsThatWouldFillTheMemoryAreRefused) {
  for (const auto& [type, width] : {std::pair{1, 1}, std::pair{10, 1}, std::pair{9, 5}}) {
    SCOPED_TRACE(type);
    Bytes b;
    const std::size_t items = (std::size_t{6} << 20) / width;  // a 6 MiB file
    b.tag(10, "").tag(9, "servers").u(type, 1).u(items, 4);
    // Each item the smallest it can be: a byte, an empty compound, an empty list of bytes.
    const std::string item = type == 1    ? std::string(1, '\x01')
                             : type == 10 ? std::string(1, '\0')
                                          : std::string("\x01\0\0\0\0", 5);
    for (std::size_t i = 0; i < items; ++i) b.out += item;
    b.end();
    test::reset_peak_memory();
    auto parsed = parse_nbt(b.out);
    EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), "NBT: тегов больше, чем лаунчер готов держать в памяти");
  }
}

// The memory is counted for the whole file: lists that each fit alone are refused together,
// wherever in the file they stand.
TEST(NbtCodec, TheCostCountsEveryTagOfTheFile) {
  // Each list of one-byte items holds five eighths of the 64 MiB the reader allows.
  const std::size_t items = ((std::size_t{64} << 20) / 8 * 5) / sizeof(NbtTag);
  auto byte_list = [&](Bytes& b, std::string_view name) {
    b.tag(9, name).u(1, 1).u(items, 4);
    b.out.append(items, '\x01');
  };
  Bytes one;
  one.tag(10, "");
  byte_list(one, "a");
  one.end();
  ASSERT_TRUE(parse_nbt(one.out)) << "one list alone fits";

  Bytes side_by_side;
  side_by_side.tag(10, "");
  byte_list(side_by_side, "a");
  byte_list(side_by_side, "b");
  side_by_side.end();
  // Inside two servers of the list, one each.
  Bytes nested;
  nested.tag(10, "").tag(9, "servers").u(10, 1).u(2, 4);
  for (const char* name : {"x", "y"}) {
    byte_list(nested, name);
    nested.end();
  }
  nested.end();
  for (const auto& [name, file] :
       {std::pair{"side by side", side_by_side.out}, std::pair{"in two servers", nested.out}}) {
    SCOPED_TRACE(name);
    auto parsed = parse_nbt(file);
    EXPECT_FALSE(parsed);
    if (!parsed) {
      EXPECT_EQ(parsed.error().text(), "NBT: тегов больше, чем лаунчер готов держать в памяти");
    }
  }
}

TEST_F(ServerList, ANewServerGoesFirstAndEverythingElseStays) {
  const std::string before = every_tag_file();
  write_text(dat(), before);
  // The launch hands the server over trimmed (its command does); the launch tests try that.
  auto written = write_servers_dat(game, "Srv", "new.example");
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  EXPECT_EQ(read_text(game / "servers.dat_old"), before);
  EXPECT_FALSE(fs::exists(game / "servers.dat.tmp"));

  const auto list = read_servers_dat(game);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "Srv");
  EXPECT_EQ(list[0].ip, "new.example");
  EXPECT_EQ(list[3].name, "b.example");  // no name: the address stands for it
  // Without the new server the file is what it was, byte for byte.
  auto root = parse_nbt(read_text(dat()));
  ASSERT_TRUE(root);
  root->tag.find("servers")->items.erase(root->tag.find("servers")->items.begin());
  EXPECT_EQ(*write_nbt(*root), before);

  // Listed and visible already: nothing is written.
  EXPECT_FALSE(*write_servers_dat(game, "x", "NEW.example:25565"));
  EXPECT_FALSE(*write_servers_dat(game, "x", ""));
}

// A link planted at a name the writer uses never carries the list out of the game folder: the
// temporary file is the writer's own, made afresh, and the renames replace links at the list's
// names rather than write through them.
TEST_F(ServerList, ALinkAtAWritersNameIsNeverWrittenThrough) {
  const std::string before = every_tag_file();
  for (const char* name : {"servers.dat.tmp", "servers.dat", "servers.dat_old"}) {
    SCOPED_TRACE(name);
    fs::remove_all(game);
    // A list linked in from elsewhere is read through the link, but never written there.
    const bool the_list = std::string_view(name) == "servers.dat";
    const std::string theirs = the_list ? before : "not the game's";
    const fs::path outside = write_text(home.root() / "outside" / name, theirs);
    fs::create_directories(game);
    if (!the_list) write_text(dat(), before);
    fs::create_symlink(outside, game / name);
    auto written = write_servers_dat(game, "Srv", "new.example");
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(*written);
    EXPECT_EQ(read_text(outside), theirs);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dat())));
    ASSERT_FALSE(read_servers_dat(game).empty());
    EXPECT_EQ(read_servers_dat(game).front().ip, "new.example");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "servers.dat.tmp")));
  }
}

TEST_F(ServerList, AHiddenServerIsShownAgainInPlace) {
  write_text(dat(), every_tag_file(1));
  EXPECT_TRUE(*write_servers_dat(game, "", "mc.example.org"));
  auto root = parse_nbt(read_text(dat()));
  const auto& servers = root->tag.find("servers")->items;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_FALSE(servers[1].find("hidden"));
  EXPECT_TRUE(servers[1].find("icon"));
  EXPECT_EQ(mutf8_to_utf8(servers[1].find("name")->bytes), "Hidden");

  write_text(dat(), every_tag_file(0));
  fs::remove(game / "servers.dat_old");
  EXPECT_FALSE(*write_servers_dat(game, "", "mc.example.org:25565"));
  EXPECT_EQ(read_text(dat()), every_tag_file(0));
  EXPECT_FALSE(fs::exists(game / "servers.dat_old"));
}

TEST_F(ServerList, AFileItCannotReadIsLeftAlone) {
  const std::string noise = "\x8b\x1f random bytes";
  write_text(dat(), noise);
  write_text(game / "servers.dat_old", "old");
  EXPECT_FALSE(*write_servers_dat(game, "Srv", "mc.example.org"));
  EXPECT_EQ(read_text(dat()), noise);
  EXPECT_EQ(read_text(game / "servers.dat_old"), "old");
  EXPECT_TRUE(read_servers_dat(game).empty());

  // No file at all: it is made, and there is nothing to keep as _old.
  const fs::path fresh = home.root() / "fresh";
  EXPECT_TRUE(*write_servers_dat(fresh, "", "play.example.org"));
  EXPECT_FALSE(fs::exists(fresh / "servers.dat_old"));
  const auto list = read_servers_dat(fresh);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "play.example.org");
}

// A list the launcher could not add to without breaking it, or one too big to be the game's
// own, is refused with its reason and left byte for byte.
TEST_F(ServerList, AListItCannotExtendIsRefusedAndKept) {
  Bytes strings, numbers, lists, wide;
  strings.tag(10, "").tag(9, "servers").u(8, 1).u(2, 4).str("a.example").str("b.example").end();
  numbers.tag(10, "").tag(9, "servers").u(3, 1).u(1, 4).u(7, 4).end();
  lists.tag(10, "").tag(9, "servers").u(9, 1).u(1, 4).u(1, 1).u(0, 4).end();
  wide.tag(10, "").tag(7, "icon").u(9u << 20, 4);
  wide.out += std::string(9u << 20, 'i');
  wide.end();
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  };
  const Case cases[] = {
      {"a list of addresses", strings.out,
       "В servers.dat список серверов хранит не записи серверов — лаунчер его не трогает"},
      {"a list of numbers", numbers.out,
       "В servers.dat список серверов хранит не записи серверов — лаунчер его не трогает"},
      {"a list of lists", lists.out,
       "В servers.dat список серверов хранит не записи серверов — лаунчер его не трогает"},
      {"a file of 9 MiB", wide.out,
       "Файл servers.dat больше 8 МиБ — такой список серверов лаунчер не трогает"},
  };
  const fs::path source = home.root() / "source";
  ASSERT_TRUE(write_servers_dat(source, "", "new.example"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dat(), c.file);
    write_text(game / "servers.dat_old", "old");
    auto written = write_servers_dat(game, "Srv", "mc.example.org");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), c.error);
    auto merged = merge_servers_dat(source, game);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().text(), c.error);
    EXPECT_EQ(read_text(dat()), c.file);
    EXPECT_EQ(read_text(game / "servers.dat_old"), "old");
    EXPECT_TRUE(read_servers_dat(game).empty());
  }

  // An empty list of another type holds nothing to break: it becomes a list of servers.
  Bytes empty;
  empty.tag(10, "").tag(9, "servers").u(8, 1).u(0, 4).end();
  write_text(dat(), empty.out);
  EXPECT_TRUE(*write_servers_dat(game, "Srv", "mc.example.org"));
  ASSERT_EQ(read_servers_dat(game).size(), 1u);
}

TEST(ServerAddressKey, ComparesHostsAndPorts) {
  struct Case {
    const char* address;
    const char* key;
  };
  const Case cases[] = {
      {"MyHost", "myhost:25565"},           {"myhost:25565", "myhost:25565"},
      {"  myhost  ", "myhost:25565"},       {"myhost.", "myhost:25565"},
      {"host:70000", "host:70000:25565"},   {"host:+25565", "host:+25565"},
      {"[::1]:25565", "[::1]:25565:25565"}, {"Host.Example..:8080", "host.example:8080"}};
  for (const Case& c : cases) EXPECT_EQ(server_address_key(c.address), c.key) << c.address;
}

TEST_F(ServerList, MergingAddsTheMissingServersOnTop) {
  const fs::path source = home.root() / "source";
  for (const char* ip : {"c.example", "b.example", "a.example"})
    ASSERT_TRUE(write_servers_dat(source, std::string("S-") + ip, ip));  // A, B, C in the end
  for (const char* ip : {"d.example", "B.EXAMPLE:25565"})
    ASSERT_TRUE(write_servers_dat(game, "", ip));
  EXPECT_EQ(merge_server_lists(source, game).size(), 2u);
  auto added = merge_servers_dat(source, game);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 2u);
  std::vector<std::string> ips;
  for (const auto& e : read_servers_dat(game)) ips.push_back(e.ip);
  EXPECT_EQ(ips,
            (std::vector<std::string>{"a.example", "c.example", "B.EXAMPLE:25565", "d.example"}));
}

// A merge is one read and one write of the target, whatever the number of servers: what it
// replaced is the target as it was before the merge.
TEST_F(ServerList, AMergeWritesTheTargetOnce) {
  const fs::path source = home.root() / "source";
  // The source lists x.example twice: the later entry is the one that stays, as when the
  // servers were added one by one.
  Bytes list;
  list.tag(10, "").tag(9, "servers").u(10, 1).u(5, 4);
  list.out += server({}, "First x", "x.example");
  list.out += server({}, "Y", " y.example ");
  list.out += server({}, "Blank", "   ");
  list.out += server({}, "Second x", "X.example:25565");
  list.out += server({}, "", "z.example");
  write_text(source / "servers.dat", list.end().out);
  ASSERT_TRUE(write_servers_dat(game, "Own", "own.example"));
  const std::string before = read_text(dat());

  auto added = merge_servers_dat(source, game);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 3u);
  EXPECT_EQ(read_text(game / "servers.dat_old"), before);
  std::vector<std::string> got;
  for (const auto& e : read_servers_dat(game)) got.push_back(e.name + "=" + e.ip);
  EXPECT_EQ(got, (std::vector<std::string>{"Y=y.example", "Second x=X.example:25565",
                                           "z.example=z.example", "Own=own.example"}));
  // Nothing new: nothing written.
  EXPECT_EQ(*merge_servers_dat(source, game), 0u);
  EXPECT_EQ(read_text(game / "servers.dat_old"), before);
}

}  // namespace
}  // namespace vorn
