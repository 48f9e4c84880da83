#pragma once
// The sign-in step of every launch: the chosen stored account with a fresh token (Microsoft:
// refreshed when it expires within 180 s; Ely.by: refreshed every time, plus the
// authlib-injector agent), else offline play under the nick.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/launch/launch_args.h"

namespace vorn {

struct LaunchSignIn {
  LaunchIdentity identity;
  std::vector<std::string> jvm_args;  // the agent, when it is ready
};

Result<LaunchSignIn> prepare_launch_sign_in(const HomePersist& settings, std::string_view nick);

// launcher/authlib-injector/authlib-injector.jar, downloaded when missing and used only while
// its SHA-256 equals the one its release names; nothing (with a log line) otherwise.
std::optional<std::filesystem::path> ensure_authlib_injector(const core::http::Client& client);

}  // namespace vorn
