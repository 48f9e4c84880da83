/*
 * Checks that case folding and comparison touch ASCII letters only, and that hex digits map to 0
 * to 15 and other characters to -1.
 */
#include "core/text.h"

#include <gtest/gtest.h>

using namespace vorn::core;

TEST(Text, AsciiCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view in, lower;
  } cases[] = {
      {"ABCxyz09", "abcxyz09"},
      {"@[`{", "@[`{"},            // the neighbours of the letter ranges stay
      {"ÀÉ Straße", "ÀÉ straße"},  // UTF-8 bytes are never touched
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ascii_lower(c.in), c.lower);
    EXPECT_TRUE(ascii_iequals(c.in, c.lower));
  }
  EXPECT_TRUE(ascii_iequals("TRUE", "true"));
  EXPECT_FALSE(ascii_iequals("true", "true "));
  EXPECT_FALSE(ascii_iequals("É", "é"));
  // These two differ only in bit 0x20, just as "A" and "a" do, so comparing with that bit masked
  // out would wrongly match them.
  EXPECT_FALSE(ascii_iequals("@", "`"));
}

TEST(Text, HexDigitValues) {
  struct Case {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},
               {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}, {'\xff', -1}};
  for (const auto& c : cases) {
    // Going through unsigned char traces '\xff' as 255 even where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(hex_digit_value(c.c), c.value);
  }
}
