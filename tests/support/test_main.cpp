// The test program's start: GoogleTest, with the network guard in place before any test runs.
// Linked from the support library in place of GoogleTest's own main.
#include <gtest/gtest.h>

#include "support/network_guard.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vorn::test::guard_network();
  return RUN_ALL_TESTS();
}
