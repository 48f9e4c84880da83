// Where the Discord client listens for rich-presence connections.
#include "platform/platform.h"

namespace vorn::platform {

std::vector<fs::path> discord_ipc_candidates() {
  std::vector<fs::path> dirs;
  if (auto d = env("VORN_DISCORD_IPC_DIR")) {
    dirs.push_back(*d);
  } else if (auto run = env("XDG_RUNTIME_DIR")) {
    const fs::path base = *run;
    dirs = {base, base / "app/com.discordapp.Discord", base / "snap.discord"};
  } else {
    auto tmp = env("TMPDIR");
    dirs.push_back(tmp ? fs::path(*tmp) : fs::path("/tmp"));
  }
  std::vector<fs::path> out;
  for (const auto& dir : dirs)
    for (int i = 0; i < 10; ++i) out.push_back(dir / ("discord-ipc-" + std::to_string(i)));
  return out;
}

}  // namespace vorn::platform
