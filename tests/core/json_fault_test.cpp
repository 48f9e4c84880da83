#include "core/json_fault.h"

#include <gtest/gtest.h>

using namespace vorn::core;

TEST(JsonFault, NamesTheLineAndColumnOfTheRefusedPlace) {
  const std::string text = "{\n  \"a\": [1, \"x\", 30],\n  \"b\": {\"c\": true}\n}";
  struct Case {
    JsonFieldFault fault;
    std::string located;
  } cases[] = {
      // the last character of a string value
      {{"bad", {std::string("a"), std::size_t{1}}, false}, "bad at line 2 column 14"},
      // a number ends on its last digit, not on the character read after it
      {{"bad", {std::string("a"), std::size_t{2}}, false}, "bad at line 2 column 18"},
      {{"bad", {std::string("b"), std::string("c")}, false}, "bad at line 3 column 17"},
      // a missing key points at the closing brace of its object
      {{"missing", {std::string("b")}, true}, "missing at line 3 column 18"},
      {{"missing", {}, true}, "missing at line 4 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.located);
    EXPECT_EQ(json_fault_located(text, c.fault), c.located);
  }
}
