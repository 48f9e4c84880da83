#pragma once
// A game that ended, as the exit watcher hands it to the crash doctor.
#include <chrono>
#include <vector>

#include "launcher/base/running_games.h"
#include "launcher/launch/game_output.h"

namespace vorn {

struct EndedGame {
  RunningGame game;
  int exit_code = 0;
  std::vector<OutputLine> tail;
  bool any_output = false;
  std::chrono::seconds ran{0};
};

}  // namespace vorn
