/*
 * A watcher thread sleeps until the destructor sets done_ or the limit passes; in the second case
 * it ends the whole process.
 */
#include "support/deadline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vorn::test {

Deadline::Deadline(std::string what, std::chrono::milliseconds limit) {
  watch_ = std::thread([this, what = std::move(what), limit] {
    std::unique_lock lock(m_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    const std::string text = what + ": no end within " + std::to_string(limit.count()) + " ms";
    // The waiting code still holds the test's objects, so the program ends here.
    if (testing::UnitTest::GetInstance()->current_test_info()) ADD_FAILURE() << text;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, which could block on the hung wait, so both
    // streams are flushed by hand first.
    std::_Exit(1);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
  watch_.join();
}

}  // namespace vorn::test
