/*
 * Checks that an error keeps its kind, text and HTTP status while it passes through functions and
 * has words added around it. Two small helpers hand a cancellation up by TRY and by fail, and a
 * table of callables covers these and the joining operators. Each result is then compared by kind
 * and by text.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cancel.h"

using namespace vorn;

namespace {

Result<int> cancelled_deep() {
  return core::cancelled();
}

Result<int> passed_on_by_try() {
  // TRY leaves the function with the callee's error, so the addition below is not reached here.
  const int value = TRY(cancelled_deep());
  return value + 1;
}

Result<void> passed_on_by_fail() {
  auto r = cancelled_deep();
  // The value types differ, int here and void in the return type, so the error is taken out and
  // wrapped again.
  if (!r) return fail(r.error());
  return {};
}

}  // namespace

// Code decides by the kind, so every way an error is handed on keeps it, the words around it
// included; only a text of its own makes a new error of kind other.
TEST(Result, AnErrorKeepsItsKindOnItsWayUp) {
  const Error network(ErrorKind::Network, "Couldn't connect to server");
  const std::string url = "https://example.invalid/x";
  struct Case {
    const char* name;
    // A callable lets each error be made inside the loop, under its own trace; the captured
    // references stay valid because network and url outlive the table.
    std::function<Error()> handed_on;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"TRY", [] { return passed_on_by_try().error(); }, ErrorKind::Cancelled, "Отменено"},
      {"fail(error)", [] { return passed_on_by_fail().error(); }, ErrorKind::Cancelled, "Отменено"},
      {"words before", [&] { return "Maven GET " + url + ": " + network; }, ErrorKind::Network,
       "Maven GET https://example.invalid/x: Couldn't connect to server"},
      {"words after", [&] { return network + " (" + url + ")"; }, ErrorKind::Network,
       "Couldn't connect to server (https://example.invalid/x)"},
      {"literal before", [&] { return "client.jar: " + network; }, ErrorKind::Network,
       "client.jar: Couldn't connect to server"},
      {"two errors", [&] { return Error("Modrinth: ") + network; }, ErrorKind::Network,
       "Modrinth: Couldn't connect to server"},
      {"a text of its own", [] { return Error("Отменено"); }, ErrorKind::Other, "Отменено"},
      {"a failure of its own words", [] { return Result<void>(fail("Отменено")).error(); },
       ErrorKind::Other, "Отменено"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = c.handed_on();
    // The text alone cannot tell a real cancellation from an error that merely says "Отменено":
    // those rows differ only in kind.
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.text(), c.text);
  }
}

TEST(Result, AnHttpStatusAndTheSystemsWordsCarryWhatTheyAre) {
  const Error status(ErrorKind::HttpStatus, "HTTP 404", 404);
  // Adding words must carry the number too, not just the kind, since http_status() is read from
  // the wrapped error.
  const Error wrapped = "Modrinth: " + status;
  EXPECT_TRUE(wrapped.is(ErrorKind::HttpStatus));
  EXPECT_EQ(wrapped.http_status(), 404);

  const Error io = io_error_text(ENOENT);
  EXPECT_TRUE(io.is(ErrorKind::Io));
  EXPECT_EQ(io.text(), "No such file or directory (os error 2)");
  // Stored as a plain text it is the same words.
  const std::string stored = io;
  EXPECT_EQ(stored, "No such file or directory (os error 2)");
}
