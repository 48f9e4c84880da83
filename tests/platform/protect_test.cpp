/*
 * Seals bytes with protect_bytes, opens them with unprotect_bytes, and checks the key file that
 * ties the two together. The key belongs to the current home, so a TempHome must exist before the
 * first call, and a nested one acts as another user. The last tests point DBUS_SESSION_BUS_ADDRESS
 * at buses that cannot help and expect sealing to fall back to the key file.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

fs::path key_file(const test::TempHome& home) {
  return home.config_home() / "de-radarede/data-protection.key";
}

// The mask drops the file type bits: a regular file's 0100600 becomes 0600, while setuid, setgid
// and sticky bits would still show up as a mismatch.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(Protect, RoundTripUnderAPrivateKeyFile) {
  test::TempHome home;
  // Sizes 0, 15 and 100010: the last is 100000 control bytes plus five Cyrillic letters of two
  // UTF-8 bytes each.
  const std::string secrets[] = {"", "{\"accounts\":[]}", std::string(100000, '\x01') + "конец"};
  for (const auto& plain : secrets) {
    SCOPED_TRACE(plain.size());
    auto sealed = platform::protect_bytes(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    // Only the JSON input contains this word, so that is the round where the check can catch
    // plaintext showing through.
    EXPECT_EQ(sealed->find("accounts"), std::string::npos);
    auto opened = platform::unprotect_bytes(*sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
  // Fresh nonces: the same bytes never seal the same way twice.
  EXPECT_NE(*platform::protect_bytes("same"), *platform::protect_bytes("same"));
  ASSERT_TRUE(fs::exists(key_file(home)));
  EXPECT_EQ(fs::file_size(key_file(home)), 32u);
  EXPECT_EQ(mode_of(key_file(home)), 0600u);
  EXPECT_EQ(mode_of(key_file(home).parent_path()), 0700u);
  // Nothing lands in the data folder.
  EXPECT_TRUE(fs::is_empty(home.data_home()));
}

TEST(Protect, AnotherUsersKeyCannotOpenIt) {
  test::TempHome home;
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  {
    // This home takes over until the end of the block, so the same sealed bytes now meet a user
    // without a key.
    test::TempHome other;
    // A missing key has its own message; once a key exists but is the wong one, only the general
    // refusal remains.
    auto no_key = platform::unprotect_bytes(*sealed);
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error(), "Не удалось расшифровать данные: ключ этого пользователя не найден");
    ASSERT_TRUE(platform::protect_bytes("their own"));  // now this home has its own key
    auto wrong_key = platform::unprotect_bytes(*sealed);
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error(), "Не удалось расшифровать данные");
  }
  // Back in the first home the bytes still open, so the refusals above came from the key and not
  // from damaged data.
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}

TEST(Protect, TamperedOrForeignBytesAreRefused) {
  test::TempHome home;
  auto sealed = platform::protect_bytes("some secret text");
  ASSERT_TRUE(sealed) << sealed.error();
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Works on a copy and toggles the lowest bit, which is certain to change the byte: 0x41 becomes
  // 0x40.
  auto flip = [&](size_t at) {
    std::string s = *sealed;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  const Case cases[] = {
      {"header", flip(0)},
      {"version", flip(4)},
      {"nonce", flip(6)},
      {"body", flip(20)},
      {"tag", flip(sealed->size() - 1)},
      {"cut short", sealed->substr(0, sealed->size() - 1)},
      {"empty", ""},
      {"plain text", "{\"accounts\":[]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::unprotect_bytes(c.bytes);
    ASSERT_FALSE(r);
    // Each case gives the same text, so the error does not tell which part of the input was wrong.
    EXPECT_EQ(r.error(), "Не удалось расшифровать данные");
  }
}

TEST(Protect, ADamagedKeyFileIsReportedAndNotReplaced) {
  test::TempHome home;
  // Five bytes where a key has 32.
  test::write_text(key_file(home), "short");
  auto r = platform::protect_bytes("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ключ защиты данных повреждён: " + key_file(home).string());
  // The file must stay as it was: a fresh key written over it could not open anything sealed with
  // the old one.
  EXPECT_EQ(test::read_text(key_file(home)), "short");
}

namespace {

// A private session bus without a secret service on it.
struct PrivateBus {
  std::optional<platform::Process> daemon;
  // Stays empty when the daemon did not start or printed nothing; the test takes that as its cue
  // to skip.
  std::string address;
  PrivateBus() {
    platform::ProcessSpec spec;
    spec.program = "dbus-daemon";
    // With --nofork the daemon stays our direct child, so the destructor's kill reaches it;
    // --print-address=1 writes the address to standard output.
    spec.args = {"--session", "--nofork", "--nopidfile", "--print-address=1"};
    auto p = platform::start_process(spec);
    if (!p) return;
    daemon = std::move(*p);
    address = daemon->read_line(false).value_or("");
  }
  // The wait after the kill reaps the child, so no zombie is left.
  ~PrivateBus() {
    if (daemon) {
      daemon->kill();
      daemon->wait();
    }
  }
};

}  // namespace

TEST(Protect, ABusWithoutASecretServiceFallsBackToTheKeyFile) {
  test::TempHome home;
  PrivateBus bus;
  if (bus.address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
  // Must be set before protect_bytes, which would otherwise not meet this bus.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(fs::exists(key_file(home)));
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}

TEST(Protect, ABusThatNeverAnswersFallsBackToTheKeyFile) {
  test::TempHome home;
  // A socket that accepts connections and never says a word.
  const fs::path sock = home.root() / "silent-bus";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without an accept, so a client connects,
  // sends its greeting and waits. The call below has to give up by itself, or the test hangs.
  ASSERT_EQ(::listen(fd, 8), 0);
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sock.string());
  auto sealed = platform::protect_bytes("token");
  ::close(fd);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(fs::exists(key_file(home)));
}

TEST(Protect, ADeadBusFallsBackToTheKeyFile) {
  test::TempHome home;
  // Nothing exists at this path, so connecting fails at once, unlike the silent socket, where only
  // waiting reveals the problem.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}
