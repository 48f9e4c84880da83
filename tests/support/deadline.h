#pragma once
// A wait that must end. A hung wait would hold a test until CTest's limit; armed around a wait,
// a Deadline ends the program with a failure naming the wait once its time is up.
//
//   {
//     test::Deadline deadline("the answer of home_load", 5s);
//     answer = cmd::call_blocking(app, "home_load", {});
//   }
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::test {

class Deadline {
 public:
  Deadline(std::string what, std::chrono::milliseconds limit);
  ~Deadline();  // disarms
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace vorn::test
