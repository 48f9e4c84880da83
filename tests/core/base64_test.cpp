/*
 * Checks the base64 helpers against known pairs: padded standard encoding, unpadded URL encoding,
 * and a strict decoder that must give the exact bytes or nothing.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

using namespace vorn::core;

TEST(Base64, EncodesBothAlphabets) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fooba"), "Zm9vYmE=");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_encode(std::string(32, 'x')).size(), 43u);
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Empty braces mean refusal. "Zh==" is refused because 'h' leaves nonzero bits after the single
  // byte.
  const Case cases[] = {
      {"", ""},     {"Zg==", "f"}, {"Zm9vYmE=", "fooba"},  {"+/8=", "\xfb\xff"}, {"Zg", {}},
      {"Zg=", {}},  {"Zh==", {}},  {"Zm9=", {}},           {"Zg==Zg==", {}},     {"Z===", {}},
      {"-_8=", {}}, {" Zg==", {}}, {"Zm9vYmFy", "foobar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode_strict(c.text), c.bytes);
  }
}
