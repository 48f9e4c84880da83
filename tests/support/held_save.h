#pragma once
// A launcher process stopped in the middle of saving one record, for the tests of what a writer
// holds while it writes. The test makes a HeldSave and starts vorn-cmd with its environment; the
// child's first sync of a temporary file of that record (the new text written, not yet renamed
// over the record) waits until the test lets it go.
//
//   HeldSave hold(home.root() / "hold", lib.manifest());
//   auto child = std::async(std::launch::async, [&] {
//     return run_harness_command(vorn_cmd_path(), "instances_category_create", args, hold.env());
//   });
//   ASSERT_TRUE(hold.wait_until_held([&] { return is_ready(child); }));
//   EXPECT_TRUE(record_key_held(lib.manifest()));
//   hold.release();
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vorn::test {

class HeldSave {
 public:
  // `folder` (made here) holds the hold's pipes; `record` is the record whose save is held.
  HeldSave(const std::filesystem::path& folder, const std::filesystem::path& record);
  ~HeldSave();  // a child still waiting is let go
  HeldSave(const HeldSave&) = delete;
  HeldSave& operator=(const HeldSave&) = delete;

  // What a vorn-cmd child needs in its environment to stop in that save.
  std::map<std::string, std::string> env() const;
  // Waits until the child stops in the save; false when child_ended() says it ended first.
  bool wait_until_held(const std::function<bool()>& child_ended);
  // Lets the child go on (at most once a hold; nothing when none waits).
  void release();

 private:
  std::filesystem::path folder_;
  bool held_ = false;
};

// Whether a record's own key is held now, by another process or another holder in this one.
bool record_key_held(const std::filesystem::path& record);

// Read by vorn-cmd at its start: VORN_CMD_HOLD_SAVE names a HeldSave's folder, and the save of
// its record is then held once. Nothing else reads the variable.
void hold_save_from_environment();

}  // namespace vorn::test
