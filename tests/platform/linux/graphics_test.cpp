/*
 * Builds throwaway device folders under a temporary home and asks the platform about each one, so
 * the result does not depend on the graphics hardware of the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

TEST(Graphics, ARenderNodeCountsOnlyWhenItOpens) {
  test::TempHome home;
  struct Case {
    const char* name;
    std::vector<const char*> files;  // created as regular files
    std::vector<const char*> dirs;   // created as folders
    bool want;
  };
  const Case cases[] = {
      {"no folder at all", {}, {}, false},
      {"an empty folder", {}, {""}, false},
      {"only a display node", {"card0"}, {}, false},
      {"a render node", {"card0", "renderD128"}, {}, true},
      {"a render node that cannot be opened", {"card0"}, {"renderD128"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh numbered folder for each case (dri0, dri1 and so on) keeps nodes from leaking into
    // the next one.
    const fs::path dri = home.root() / ("dri" + std::to_string(n++));
    // A folder named renderD128 has the right name but is still refused.
    for (const char* d : c.dirs) fs::create_directories(dri / d);
    for (const char* f : c.files) test::write_text(dri / f, "");
    EXPECT_EQ(platform::gpu_render_node_available(dri), c.want);
  }
}
