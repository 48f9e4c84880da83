#pragma once
// Microsoft sign-in in the player's browser: the authorization-code flow with PKCE as a public
// client, a loopback listener on 127.0.0.1 for the redirect, the result page, then the Xbox and
// Minecraft chain; the account is stored and selected.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/accounts/auth_page.h"

namespace vorn {

struct MsaSignInOptions {
  std::chrono::milliseconds wait = std::chrono::seconds(300);
  // A browser connection that sends no complete request in this time is dropped, so an idle
  // preconnection never holds up the redirect.
  std::chrono::milliseconds connection_idle = std::chrono::seconds(5);
  // When the player asked for it: a cancel that came after this ends the sign-in even when it
  // came before the sign-in had begun.
  std::optional<std::chrono::steady_clock::time_point> requested;
};

// One sign-in at a time; a second call while one runs is refused.
Result<AccountSummary> msa_sign_in(const AuthPageText& page, const MsaSignInOptions& options = {});

// Ends the running sign-in (also one still opening the browser, or one asked for and not begun
// yet); nothing is remembered for a sign-in asked for later.
void msa_sign_in_cancel();

// The first parameter of that exact name, with "+" as space and %hh decoded; nothing when
// absent.
std::optional<std::string> redirect_query_param(std::string_view query, std::string_view name);

}  // namespace vorn
