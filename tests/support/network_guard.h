#pragma once
// The suite's guard against the real network. Every http:// and https:// address that no rule
// of a test rewrites goes to a loopback port that refuses connections, so a test that forgot its
// fixture fails at once instead of asking a real service. It works through
// VORN_URL_REWRITES_FALLBACK, which the launcher asks after the test's own VORN_URL_REWRITES:
// tests keep writing their rule files as before, and loopback addresses pass unchanged.
#include <string>

namespace vorn::test {

// Sets the guard up once per process: a port bound and never listened on, and a rules file
// that sends everything else there. A variable already set (vorn-cmd inherits the test
// program's) is kept as it is.
void guard_network();

// "http://127.0.0.1:PORT" of the refusing port this process holds; empty when the guard came
// from the environment or is not set up.
std::string refusing_base_url();

// A proxy taken from the environment must never carry loopback test traffic.
void keep_loopback_off_proxies();

}  // namespace vorn::test
