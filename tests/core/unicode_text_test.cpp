#include "core/unicode_text.h"

#include <gtest/gtest.h>

namespace vorn::core {
namespace {

TEST(UnicodeText, AByteLimitNeverCutsACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expect;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},        {"abc", 3, "abc"},
      {"abc", 2, "ab"},         {"aж", 2, "a"},   // ж is two bytes
      {"aж", 3, "aж"},          {"a😀b", 4, "a"},  // four bytes, cut anywhere inside
      {"a😀b", 5, "a😀"},         {"ж", 0, ""},
      {"\x80\x80\x80x", 2, ""},  // stray continuation bytes go with the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.limit));
    EXPECT_EQ(utf8_prefix_bytes(c.text, c.limit), c.expect);
  }
}

}  // namespace
}  // namespace vorn::core
