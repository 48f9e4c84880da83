#pragma once
// A game in the running-games registry for the length of a scope, as a launch leaves it, so
// the guards see a running instance (or Java) without a process behind it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/base/running_games.h"

namespace vorn::test {

class FakeRunningGame {
 public:
  explicit FakeRunningGame(const std::string& row_id, const std::filesystem::path& java = {}) {
    RunningGame game;
    game.row_id = row_id;
    game.pid = 4000 + static_cast<int>(row_id.size());
    game.java_executable = java;
    id_ = running_games_add(game);
  }
  ~FakeRunningGame() { running_games_remove(id_); }
  FakeRunningGame(const FakeRunningGame&) = delete;
  FakeRunningGame& operator=(const FakeRunningGame&) = delete;

 private:
  std::uint64_t id_ = 0;
};

}  // namespace vorn::test
