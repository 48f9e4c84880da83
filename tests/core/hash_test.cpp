/*
 * Checks the digest functions against fixed vectors first, then uses the one-shot form as the
 * yardstick for the streaming and file forms. Text goes through a single call and through a Hasher
 * fed in pieces, and both must agree. Files are hashed from a temporary home, including an empty
 * one and a missing one.
 */
#include "core/hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::core;

TEST(Hash, KnownVectors) {
  struct Case {
    HashKind kind;
    std::string input;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {HashKind::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HashKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashKind::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {HashKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashKind::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {HashKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(hash_hex(c.kind, c.input), c.hex);
    // The same digest when the bytes arrive one at a time.
    Hasher h(c.kind);
    // With an empty input this loop never runs, so the digest comes from a Hasher that was given
    // nothing.
    for (char ch : c.input) h.update(std::string_view(&ch, 1));
    EXPECT_EQ(h.hex_digest(), c.hex);
    EXPECT_EQ(h.hex_digest(), c.hex);  // asking again gives the same answer
  }
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Hash, MovedHasherKeepsItsState) {
  Hasher a(HashKind::Sha256);
  a.update("a");
  // The state after "a" travels with the move; adding "bc" to b must then equal hashing "abc" in
  // one go. The moved-from a is not used again.
  Hasher b = std::move(a);
  b.update("bc");
  EXPECT_EQ(b.hex_digest(), hash_hex(HashKind::Sha256, "abc"));
}

TEST(Hash, FileStreamingEqualsBytes) {
  test::TempHome home;
  // Larger than several 64 KiB chunks and not a multiple of one.
  std::string bytes;
  // 300000 bytes are four full 64 KiB chunks and a rest of 37856, so the short last read counts
  // too.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  auto path = test::write_text(home.root() / "big.bin", bytes);
  for (auto kind : {HashKind::Sha1, HashKind::Sha256, HashKind::Sha512, HashKind::Md5}) {
    auto r = hash_file_hex(kind, path);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, hash_hex(kind, bytes));
  }
  auto s = sha1_file(path);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, sha1_hex(bytes));

  // A file without bytes is a success with the digest of the empty text, not an error.
  auto empty = test::write_text(home.root() / "empty", "");
  EXPECT_EQ(hash_file_hex(HashKind::Sha1, empty).value(),
            "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Hash, MissingFileGivesTheSystemText) {
  test::TempHome home;
  auto r = hash_file_hex(HashKind::Sha1, home.root() / "missing.jar");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
}

TEST(Hash, HexLowerWritesEveryByteAsTwoDigits) {
  // The byte 0x01 needs its leading zero. Bytes from 0x80 up are negative where char is signed,
  // and widening them with their sign would give digits such as ffffff80 instead of 80.
  struct Case {
    std::string bytes, hex;
  } cases[] = {
      {"", ""},
      {std::string("\0\x01\x0f\x10", 4), "00010f10"},
      {"\x7f\x80\xfe\xff", "7f80feff"},
      {"AZ", "415a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(hex_lower(c.bytes), c.hex);
  }
}
