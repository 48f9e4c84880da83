/*
 * Checks percent-encoding both ways with tables of inputs and expected texts. The encoder is
 * compared with fixed output, and the two decoders read that same fixed output, so an encoder
 * mistake cannot hide behind a matching decoder mistake. The decoders differ on malformed escapes:
 * the lenient one keeps them as text, the strict one gives no value.
 */
#include "core/percent.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorn::core;

TEST(Percent, EncodesAllButTheUnreservedBytes) {
  struct Case {
    // These are std::string so that the row with a NUL inside keeps its three bytes; a plain
    // literal would end at the NUL.
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/ü", "a%20b%2F%C3%BC"},
      {"Hello, World", "Hello%2C%20World"},
      {"?&=+#%", "%3F%26%3D%2B%23%25"},
      {R"(["a","b"])", "%5B%22a%22%2C%22b%22%5D"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xff\x80", "%FF%80"},
      {"Сборка", "%D0%A1%D0%B1%D0%BE%D1%80%D0%BA%D0%B0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(percent_encode(c.in), c.out);
    EXPECT_EQ(percent_decode(c.out), c.in);
    EXPECT_EQ(percent_decode_strict(c.out), c.in);
  }
}

TEST(Percent, EveryByteComesBackFromItsEscape) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(percent_decode(percent_encode(all)), all);
}

TEST(Percent, MalformedEscapesStayOrMakeTheStrictReadFail) {
  struct Case {
    // In "%%41" the first percent is not followed by two hex digits, so it stays, and reading
    // resumes at the very next character, which gives "%A".
    std::string in, lenient;
    bool strict_reads;
  } cases[] = {
      {"100%", "100%", false},
      {"%4", "%4", false},
      {"%zz1", "%zz1", false},
      {"%%41", "%A", false},
      {"%2f%2F", "//", true},
      {"a+b", "a+b", true},  // a plus is no space outside a form
      {"%41%", "A%", false},
      // Both digits count: a good first one does not carry a bad second one.
      {"%4g", "%4g", false},
      {"a%4G.png", "a%4G.png", false},
      {"%g4", "%g4", false},
      {"%41%4", "A%4", false},
      {"%4a%4G", "J%4G", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.lenient);
    EXPECT_EQ(percent_decode_strict(c.in).has_value(), c.strict_reads);
  }
}

TEST(Percent, LongTextsKeepEscapesWholeAcrossPieces) {
  // Escapes placed at every offset around the sizes a piece of work may have.
  for (std::size_t lead : {65533u, 65534u, 65535u, 65536u, 131070u}) {
    SCOPED_TRACE(lead);
    // With a lead of 65534 the first escape fills offsets 65534 to 65536 and so straddles the 64
    // KiB mark.
    const std::string text = std::string(lead, 'a') + "%41%42" + std::string(70000, 'b');
    EXPECT_EQ(percent_decode(text), std::string(lead, 'a') + "AB" + std::string(70000, 'b'));
    const std::string bytes = std::string(lead, 'a') + "é";
    EXPECT_EQ(percent_encode(bytes), std::string(lead, 'a') + "%C3%A9");
  }
}
