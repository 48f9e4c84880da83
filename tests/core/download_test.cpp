/*
 * Drives the batch and single-file downloader against an HTTP fixture server that can delay,
 * throttle, corrupt, cut or refuse its answers. A typical test serves generated bodies, describes
 * them as items with a URL, destination, digest and size, and runs the download into a temporary
 * home. It then compares the returned result with the files on disk and the requests the server
 * saw. Bodies depend only on index and size, so expected content is recomputed instead of stored.
 * Cancellation travels through an atomic flag that has to outlive the run.
 */
#include "core/download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <future>
#include <set>
#include <thread>

#include "core/file_lock.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace std::chrono_literals;
using core::DownloadItem;
using core::DownloadOptions;
using core::http::Client;
using test::FixtureServer;
using test::TempHome;
namespace fs = std::filesystem;

namespace {

// Gives the digest as lower case hex, high half of the byte first: 0xAF becomes "af", and the 20
// bytes of a SHA-1 become 40 characters.
std::string sha1_of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    static constexpr char k[] = "0123456789abcdef";
    hex += k[digest[i] >> 4];
    hex += k[digest[i] & 0xf];
  }
  return hex;
}

// The index shifts the alphabet by seven letters, so file 0 starts with 'a', file 1 with 'h' and
// file 2 with 'o'. A body that landed under its neighbour's name therefore shows up in a
// comparison.
std::string body_for(std::size_t i, std::size_t size) {
  std::string b(size, '\0');
  for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<char>('a' + (i * 7 + k) % 26);
  return b;
}

// A missing root counts as empty. Without that check the directory iterator would throw in tests
// where the download stopped before it created a folder.
std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// Goes by the last extension only, so "a.part" counts and "a.part.keep" does not.
std::size_t part_files_under(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& p : files_under(root))
    if (p.extension() == ".part") ++n;
  return n;
}

// Serves `count` files under /files/N.bin and describes them as download items.
std::vector<DownloadItem> serve_files(FixtureServer& server, const fs::path& dest_root,
                                      std::size_t count, std::size_t size = 3000) {
  std::vector<DownloadItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = "/files/" + std::to_string(i) + ".bin";
    // Adding the index gives the files different lengths: with the default size, file 0 has 3000
    // bytes and file 2 has 3002. Tests that recompute a body must add it too.
    const std::string body = body_for(i, size + i);
    server.serve(path, body);
    // Item i always describes /files/i.bin, which lets tests address the server by item index.
    // Destinations rotate over three folders, so item 4 goes to d1/4.bin.
    items.push_back({server.url(path),
                     dest_root / ("d" + std::to_string(i % 3)) / (std::to_string(i) + ".bin"),
                     sha1_of(body), body.size()});
  }
  return items;
}

// Six large files trickling in (about 20 s each if nothing stopped them), three at a time, and a
// cancel raised once the first bytes arrived.
struct SlowBatch {
  // The options hold pointers to this object's own flag and counter, so a batch using them must
  // end before the object is destroyed.
  SlowBatch() {
    items = serve_files(server, root, 6, 400000);
    for (std::size_t i = 0; i < items.size(); ++i)
      server.throttle("/files/" + std::to_string(i) + ".bin", 2000, 100);
    options.concurrency = 3;
    options.cancel = &cancel;
    options.byte_counter = &counter;
  }

  // Runs the download on the calling thread while a second thread watches the byte counter and
  // raises the flag. The join comes before the return, so the watcher is finished with the members
  // it captured by reference.
  template <class Run>
  auto run_cancelled(Run run) {
    std::thread canceller([&] {
      // Raised after a few seconds even when no byte came, so the test never hangs.
      const auto until = std::chrono::steady_clock::now() + 10s;
      // Three transfers at 2000 bytes per 100 ms pass 10000 bytes in their second round, when each
      // is still far from its 400000.
      while (counter.load() < 10000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
      cancel = true;
    });
    auto outcome = run();
    canceller.join();
    return outcome;
  }

  // Declaration order matters: root is built from home, and destruction runs backwards, so the
  // client goes before the flag, the counter and the server it talks to, and home goes last.
  TempHome home;
  FixtureServer server;
  const fs::path root = home.root() / "out";
  std::vector<DownloadItem> items;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> counter{0};
  DownloadOptions options;
  Client client{60s, "vorn-test"};
};

}  // namespace

TEST(Download, LandsEveryFileThroughRewritesAndCountsBytes) {
  TempHome home;
  FixtureServer server;
  server.rewrite_hosts({"https://resources.download.minecraft.net/"}, home);
  const fs::path root = home.root() / "objects";
  std::vector<DownloadItem> items;
  std::uint64_t total_bytes = 0;
  for (std::size_t i = 0; i < 20; ++i) {
    const std::string hash_dir = "ab/file" + std::to_string(i);
    const std::string body = body_for(i, 1000 + 97 * i);
    total_bytes += body.size();
    // The server path begins with the original host name while the item keeps the public URL, so
    // the request reaches this body only when the rewrite is applied.
    server.serve("/resources.download.minecraft.net/" + hash_dir, body);
    // Parity picks the case of the digest and every third item has no size, so all four pairings
    // occur: item 0 is upper case without a size, 1 lower case with one, 2 upper case with one, 3
    // lower case without.
    items.push_back({"https://resources.download.minecraft.net/" + hash_dir,
                     root / "nested" / std::to_string(i % 4) / ("f" + std::to_string(i)),
                     // Upper case digests from a document are fine.
                     i % 2 ? sha1_of(body) : [&] {
                       std::string s = sha1_of(body);
                       for (char& c : s) c = static_cast<char>(std::toupper(c));
                       return s;
                     }(),
                     i % 3 ? std::optional<std::uint64_t>(body.size()) : std::nullopt});
  }

  std::atomic<std::uint64_t> counter{0};
  std::vector<std::size_t> done_counts;
  DownloadOptions options;
  options.concurrency = 4;
  options.byte_counter = &counter;
  const auto caller = std::this_thread::get_id();
  // The callback has to run on the thread that called download_many, which is why done_counts
  // needs no lock. The file must already be at its final path by then.
  options.on_file_done = [&](std::size_t done, std::size_t total, const DownloadItem& item) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(total, items.size());
    EXPECT_TRUE(fs::exists(item.dest));
    done_counts.push_back(done);
  };
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, options);
  ASSERT_TRUE(r) << r.error();

  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(test::read_text(items[i].dest), body_for(i, 1000 + 97 * i)) << i;
  EXPECT_EQ(part_files_under(root), 0u);
  EXPECT_EQ(counter.load(), total_bytes);
  // Equality with what the server sent shows that the counter neither misses body bytes nor counts
  // them twice.
  EXPECT_EQ(counter.load(), server.bytes_sent());
  ASSERT_EQ(done_counts.size(), items.size());
  // Files may finish in any order, but the reported count still has to climb 1, 2, 3 up to 20
  // without gaps or repeats.
  for (std::size_t i = 0; i < done_counts.size(); ++i) EXPECT_EQ(done_counts[i], i + 1);
  EXPECT_EQ(server.requests().size(), items.size());
}

TEST(Download, RespectsTheConcurrencyCap) {
  TempHome home;
  FixtureServer server;
  auto items = serve_files(server, home.root() / "out", 24);
  // The delay keeps requests open long enough to overlap. Without it, quick answers could keep the
  // number in flight low and the cap would go untested.
  for (std::size_t i = 0; i < items.size(); ++i)
    server.delay("/files/" + std::to_string(i) + ".bin", 150);
  DownloadOptions options;
  options.concurrency = 4;
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_LE(server.max_in_flight(), 4);
  // More than one in flight rules out a serial run. Reaching exactly four is not demanded, since
  // that depends on timing.
  EXPECT_GT(server.max_in_flight(), 1);
  EXPECT_EQ(files_under(home.root() / "out").size(), items.size());
}

TEST(Download, BadTransfersNeverLandAndAreRetried) {
  struct Case {
    const char* name;
    // Receives the number of answers to spoil: one lets the retry succeed, kEvery makes all tries
    // fail.
    std::function<void(FixtureServer&, const std::string&, int times)> spoil;
    bool with_sha1;
    std::string always_bad_error;  // "" : any curl text
  };
  const std::vector<Case> cases = {
      {"corrupt body", [](FixtureServer& s, const std::string& p, int n) { s.corrupt(p, n); }, true,
       "Неверная контрольная сумма файла 0.bin"},
      {"truncated body", [](FixtureServer& s, const std::string& p, int n) { s.truncate(p, n); },
       true, ""},
      {"truncated chunked body, no digest",
       [](FixtureServer& s, const std::string& p, int n) { s.chunked(p).truncate(p, n); }, false,
       ""},
      {"dropped connection",
       [](FixtureServer& s, const std::string& p, int n) { s.drop_connection(p, n); }, true, ""},
      {"server error",
       [](FixtureServer& s, const std::string& p, int n) { s.fail_next(p, n, 503); }, true,
       "HTTP 503"},
  };
  for (const auto& c : cases) {
    for (bool always : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (always ? ", always bad" : ", bad once"));
      TempHome home;
      FixtureServer server;
      const fs::path root = home.root() / "out";
      auto items = serve_files(server, root, 3, 50000);
      // With no digest the checksum cannot be what catches the cut, so the broken transfer itself
      // has to be noticed.
      if (!c.with_sha1) items[0].sha1.reset();
      // A slow companion shows that the failure also abandons transfers in flight.
      server.throttle("/files/2.bin", 10000, 100);
      c.spoil(server, "/files/0.bin", always ? FixtureServer::kEvery : 1);

      DownloadOptions options;
      // Two retries allow three tries in all. A file that is bad once is therefore asked for
      // twice, and one that stays bad three times.
      options.retries = 2;
      Client client(30s, "vorn-test");
      auto r = core::download_many(client, items, options);

      if (!always) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(server.hits("/files/0.bin"), 2u);
        EXPECT_EQ(test::read_text(items[0].dest), body_for(0, 50000));
      } else {
        ASSERT_FALSE(r);
        if (!c.always_bad_error.empty()) {
          EXPECT_EQ(r.error().text(), c.always_bad_error);
        }
        EXPECT_FALSE(r.error().empty());
        // Transfers dropped because of another file's failure must not hide the real cause behind
        // the text of a cancel.
        EXPECT_NE(r.error().text(), "Отменено");
        EXPECT_EQ(server.hits("/files/0.bin"), 3u);  // one try plus two retries
        EXPECT_FALSE(fs::exists(items[0].dest));
        // File 2 needs about half a second at 10000 bytes per 100 ms, so its absence shows it was
        // abandoned. File 1 is not checked, because it may or may not land before the batch gives
        // up.
        EXPECT_FALSE(fs::exists(items[2].dest));
      }
      EXPECT_EQ(part_files_under(root), 0u);
    }
  }
}

TEST(Download, BodyOfAnotherSizeFailsTheSizeCheck) {
  // The server's own length is honest here: only the expected size tells these bodies apart.
  struct Case {
    const char* name;
    std::string body;
    std::uint64_t expected_size;
  };
  const std::string full(4096, 'x');
  // The cases one byte off, 4095 and 4097 against 4096, require an exact comparison in both
  // directions.
  const std::vector<Case> cases = {
      {"far too short", "only part", 4096},
      {"one byte short", full.substr(1), 4096},
      {"one byte long", full + "x", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    FixtureServer server;
    server.serve("/short.jar", c.body);
    // The item carries no digest, so a checksum mismatch cannot answer before the size check does.
    DownloadItem item{server.url("/short.jar"), home.root() / "lib" / "short.jar", std::nullopt,
                      c.expected_size};
    Client client(30s, "vorn-test");
    auto r = core::download_file(client, item);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Файл short.jar скачался не полностью");
    EXPECT_EQ(server.hits("/short.jar"), 2u);  // one retry by default
    EXPECT_EQ(part_files_under(home.root()), 0u);
    EXPECT_FALSE(fs::exists(item.dest));
  }
}

TEST(Download, MissingFileFailsWithHttpStatusWithoutRetry) {
  TempHome home;
  FixtureServer server;
  auto items = serve_files(server, home.root() / "out", 4);
  server.remove("/files/1.bin");
  Client client(30s, "vorn-test");

  auto plain = core::download_many(client, items, {});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text(), "HTTP 404");
  // Only one request, although a retry is allowed by default: a 404 is final. The count is read
  // here because the second batch below asks for the file again.
  EXPECT_EQ(server.hits("/files/1.bin"), 1u);
  EXPECT_FALSE(fs::exists(items[1].dest));

  DownloadOptions options;
  // The text returned here replaces the whole error text, so it has to include failure.text itself
  // to keep the cause.
  options.describe_error = [](const DownloadItem& item, const core::DownloadFailure& failure) {
    return "Не скачался " + item.dest.filename().string() + ": " + failure.text;
  };
  auto described = core::download_many(client, items, options);
  ASSERT_FALSE(described);
  EXPECT_EQ(described.error().text(), "Не скачался 1.bin: HTTP 404");
  EXPECT_EQ(part_files_under(home.root() / "out"), 0u);
}

TEST(Download, CancelStopsMidTransferAndLeavesNoPartFiles) {
  SlowBatch b;
  auto r = b.run_cancelled([&] { return core::download_many(b.client, b.items, b.options); });

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Отменено");
  // The listing takes in landed files and temporary ones alike, so an empty result rules out both.
  EXPECT_TRUE(files_under(b.root).empty());
  EXPECT_LT(b.counter.load(), 400000u);  // no file was read to its end
}

// The cancel comes between a transfer's start and its first bytes, so the transfer itself
// notices it (not the batch's own check between rounds).
TEST(Download, TheTransferThatNoticesTheCancelLeavesNoPartFile) {
  TempHome home;
  FixtureServer server;
  // At 2000 bytes per 100 ms this body needs about 10 s, so it cannot land before the flag is
  // noticed.
  auto items = serve_files(server, home.root() / "out", 1, 200000);
  server.throttle("/files/0.bin", 2000, 100);
  std::atomic<bool> cancel{false};
  DownloadOptions options;
  options.cancel = &cancel;
  options.on_file_start = [&](const DownloadItem&) { cancel = true; };
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_TRUE(files_under(home.root() / "out").empty());
}

TEST(Download, RaisedFlagStopsBeforeAnyRequest) {
  TempHome home;
  FixtureServer server;
  auto items = serve_files(server, home.root() / "out", 3);
  std::atomic<bool> cancel{true};
  DownloadOptions options;
  options.cancel = &cancel;
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Отменено");
  // The flag is up before the call, so the check has to come ahead of the first request, not just
  // between transfers.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Download, SameDestinationTwiceDoesNotShareAPartFile) {
  TempHome home;
  FixtureServer server;
  // The first item is slowed to about 100 ms and the second is not, so if both ran at once the
  // second would probably finish first and be overwritten. The differing digests would also expose
  // bytes mixed in a shared temporary file.
  server.serve("/a", std::string(100000, 'a')).throttle("/a", 20000, 20);
  server.serve("/b", std::string(100000, 'b'));
  const fs::path dest = home.root() / "same.bin";
  std::vector<DownloadItem> items = {
      {server.url("/a"), dest, sha1_of(std::string(100000, 'a')), 100000},
      {server.url("/b"), dest, sha1_of(std::string(100000, 'b')), 100000},
  };
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_text(dest), std::string(100000, 'b'));  // the later item lands last
}

TEST(Download, AFileAnotherWriterHoldsIsWaitedForAndTakenAsItLandedIt) {
  TempHome home;
  FixtureServer server;
  const std::string body = std::string(5000, 'w');
  server.serve("/held", body);
  const fs::path dest = home.root() / "out/held.bin";
  fs::create_directories(dest.parent_path());
  // Another launcher process writing the same file holds its lock.
  auto other = core::try_lock_download(dest);
  // Two questions in one: the outer value tells that locking did not fail, the inner one that the
  // lock was really obtained.
  ASSERT_TRUE(other && *other);
  Client client(30s, "vorn-test");
  const std::vector<DownloadItem> items = {{server.url("/held"), dest, sha1_of(body), body.size()}};
  auto done =
      std::async(std::launch::async, [&] { return core::download_many(client, items, {}); });
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);  // it waits for the holder
  // The file must be complete before the lock is released. In the other order the waiting batch
  // could get the lock, find nothing at the destination and send a request.
  test::write_text(dest, body);
  (*other)->release();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server.hits("/held"), 0u);  // what the other writer landed is what was asked for
  // Besides the file itself, neither a lock nor a temporary file may remain next to it.
  EXPECT_EQ(files_under(dest.parent_path()), std::vector<fs::path>{dest});
}

TEST(Download, TheClientsJobTokenStopsABatchTheServerNeverAnswers) {
  TempHome home;
  FixtureServer server;
  auto items = serve_files(server, home.root() / "out", 2);
  // The answer is held back for 120 s and the client's own timeout is 180 s, so only the cancel
  // can end the batch within the 10 s allowed below.
  for (const char* path : {"/files/0.bin", "/files/1.bin"}) server.delay(path, 120000);
  std::atomic<bool> cancel{false};
  // The flag is attached to the client and the batch gets default options, so the token has to
  // reach the transfers through the client alone.
  const Client client = Client(180s, "vorn-test").with_cancel(cancel);
  auto done =
      std::async(std::launch::async, [&] { return core::download_many(client, items, {}); });
  // Waits up to 5 s for a request to be open, so that the cancel strikes a transfer waiting for
  // its answer and not a batch that has yet to start.
  for (int i = 0; i < 500 && server.in_flight() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(server.in_flight(), 0);
  cancel = true;
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_TRUE(files_under(home.root() / "out").empty());
}

TEST(Download, TemporaryFilesOfWritersThatDiedAreRemovedByTheNextWriter) {
  TempHome home;
  FixtureServer server;
  auto items = serve_files(server, home.root() / "out", 1);
  const fs::path dir = items[0].dest.parent_path();
  const std::string first = items[0].dest.filename().string();
  // Left by killed writers of the first file, and files that only look alike.
  for (const std::string& name :
       {first + ".4242-0.part", first + ".17-9.part", first + ".part.keep",
        "x" + first + ".1-1.part", first + ".a-1.part"})
    test::write_text(dir / name, "old");
  core::DownloadOptions options;
  options.concurrency = 1;
  Client client(30s, "vorn-test");
  auto r = core::download_many(client, items, options);
  ASSERT_TRUE(r) << r.error();
  std::set<std::string> names;
  for (const auto& p : files_under(dir)) names.insert(p.filename().string());
  // For "0.bin" the leftovers "0.bin.4242-0.part" and "0.bin.17-9.part" go, since two numbers
  // stand between name and suffix. The others stay: one ends in ".keep", one belongs to "x0.bin",
  // and one has a letter in place of the first number.
  EXPECT_EQ(names, (std::set<std::string>{first, first + ".part.keep", "x" + first + ".1-1.part",
                                          first + ".a-1.part"}));
}

TEST(Download, KeepGoingAnswersEveryFailedItemWithItsKind) {
  using Kind = core::DownloadFailureKind;
  TempHome home;
  FixtureServer server;
  const fs::path root = home.root() / "out";
  auto items = serve_files(server, root, 8, 20000);
  for (auto& item : items) item.dest = root / item.dest.filename();
  server.remove("/files/1.bin");
  // A hundred failures is far more than the two tries the default allows, so this file never
  // recovers.
  server.fail_next("/files/2.bin", 100, 503);
  server.corrupt("/files/3.bin");
  server.serve("/files/4.bin", "only part");
  // The nine bytes served would fail the digest as well. Without it, the mismatch with the
  // expected 20004 bytes is what gets reported.
  items[4].sha1.reset();
  server.drop_connection("/files/5.bin");
  // A regular file in the place of a folder makes the destination of item 6 impossible to create,
  // which gives a failure on disk before any request.
  test::write_text(root / "blocked", "a file where a folder should be");
  items[6].dest = root / "blocked" / "6.bin";

  // Status is that of the last answer, so a file that arrived damaged still shows 200, and 0 means
  // that no answer came. Two hits are the first try and the one default retry.
  struct Expected {
    std::size_t index;
    Kind kind;
    long status;
    std::string text;  // "": any text (curl's own or the system's)
    std::size_t hits;
  };
  const std::vector<Expected> expected = {
      {1, Kind::HttpStatus, 404, "1.bin: HTTP 404", 1},  // a 404 is not asked twice
      {2, Kind::HttpStatus, 503, "2.bin: HTTP 503", 2},
      {3, Kind::Checksum, 200, "3.bin: Неверная контрольная сумма файла 3.bin", 2},
      {4, Kind::Size, 200, "4.bin: Файл 4.bin скачался не полностью", 2},
      {5, Kind::Transport, 200, "", 2},  // the headers came, the body did not
      {6, Kind::Io, 0, "", 0},
  };

  std::vector<std::string> started;
  std::size_t landed = 0;
  DownloadOptions options;
  options.concurrency = 3;
  options.on_file_start = [&](const DownloadItem& item) { started.push_back(item.url); };
  options.on_file_done = [&](std::size_t, std::size_t, const DownloadItem&) { ++landed; };
  options.describe_error = [](const DownloadItem& item, const core::DownloadFailure& failure) {
    return item.dest.filename().string() + ": " + failure.text;
  };
  Client client(30s, "vorn-test");
  // In this mode the call returns the list of failed items instead of one error, and the index
  // ties each entry to its place in the input.
  auto failed = core::download_many(client, items, options, core::keep_going);

  // Failures may be listed in the order they happened, so they are sorted by index before being
  // paired with the expected rows.
  std::ranges::sort(failed, {}, &core::FailedDownload::index);
  ASSERT_EQ(failed.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto& e = expected[k];
    const auto& f = failed[k];
    SCOPED_TRACE(e.index);
    EXPECT_EQ(f.index, e.index);
    EXPECT_EQ(f.failure.kind, e.kind);
    EXPECT_EQ(f.failure.status, e.status);
    if (!e.text.empty()) {
      EXPECT_EQ(f.failure.text, e.text);
    }
    EXPECT_TRUE(f.failure.text.starts_with(items[e.index].dest.filename().string() + ": "));
    EXPECT_EQ(server.hits("/files/" + std::to_string(e.index) + ".bin"), e.hits);
    EXPECT_FALSE(fs::exists(items[e.index].dest));
  }
  // After the sort the last entry is item 6, whose text must carry the system's error code.
  EXPECT_NE(failed.back().failure.text.find("(os error"), std::string::npos);
  // The failures stopped nothing: the good files on both sides landed.
  EXPECT_EQ(landed, 2u);
  EXPECT_EQ(test::read_text(items[0].dest), body_for(0, 20000));
  // File 7 was served with 20000 + 7 bytes, so its expected body is built with that size.
  EXPECT_EQ(test::read_text(items[7].dest), body_for(7, 20007));
  EXPECT_EQ(started.size(), items.size() - 1);  // once per item, retries not again; 6 never began
  EXPECT_EQ(part_files_under(root), 0u);
}

TEST(Download, KeepGoingCancelAnswersEveryFileNotLandedAsCancelled) {
  SlowBatch b;
  // A cancelled item keeps the fixed cancel text. If the callback were consulted, this sentence
  // would turn up in failure.text below.
  b.options.describe_error = [](const DownloadItem&, const core::DownloadFailure&) {
    return std::string("never asked for a cancel");
  };
  auto failed = b.run_cancelled(
      [&] { return core::download_many(b.client, b.items, b.options, core::keep_going); });
  // All six items are answered, including those that were still waiting for one of the three slots
  // when the flag went up.
  ASSERT_EQ(failed.size(), b.items.size());
  for (std::size_t i = 0; i < failed.size(); ++i) {
    EXPECT_EQ(failed[i].index, i);
    EXPECT_EQ(failed[i].failure.kind, core::DownloadFailureKind::Cancelled);
    EXPECT_EQ(failed[i].failure.text, "Отменено");
  }
  EXPECT_TRUE(files_under(b.root).empty());

  // Raised before the start: nothing is asked for.
  b.server.clear_requests();
  // The flag is still raised from the first run, so this batch begins cancelled. The request log
  // was cleared so that only its own requests would show.
  auto none = core::download_many(b.client, b.items, b.options, core::keep_going);
  EXPECT_EQ(none.size(), b.items.size());
  EXPECT_TRUE(b.server.requests().empty());
}

TEST(Download, BatchesReuseTheConnectionsOfTheirClient) {
  TempHome home;
  FixtureServer server;
  auto first = serve_files(server, home.root() / "a", 30);
  // Same URLs but new destinations, so the second batch finds nothing on disk and has to fetch all
  // 30 files again.
  std::vector<DownloadItem> second = first;
  for (auto& item : second) item.dest = home.root() / "b" / item.dest.filename();
  for (std::size_t i = 0; i < first.size(); ++i)
    server.delay("/files/" + std::to_string(i) + ".bin", 5);
  DownloadOptions options;
  options.concurrency = 4;
  Client client(30s, "vorn-test");

  ASSERT_EQ(core::download_many(client, first, options), Result<void>{});
  const int after_first = server.connections();
  EXPECT_GE(after_first, 1);
  // Connections may not outnumber the four transfers allowed at once, although 30 files were
  // fetched.
  EXPECT_LE(after_first, 4);
  // A later batch and a plain request of the same client open nothing new.
  ASSERT_EQ(core::download_many(client, second, options), Result<void>{});
  ASSERT_TRUE(client.get_text(server.url("/files/0.bin")).has_value());
  EXPECT_EQ(server.connections(), after_first);
  // Thirty requests for each batch and one for the plain text request.
  EXPECT_EQ(server.requests().size(), 61u);
}

// The stop mode answers the failure as an error of its kind, whatever words the caller gives it.
TEST(Download, TheFailureOfABatchTravelsUpWithItsKind) {
  struct Case {
    const char* name;
    std::function<void(FixtureServer&, DownloadItem&, DownloadOptions&)> arrange;
    ErrorKind kind;
    // Filled only for the HttpStatus kind. A corrupt body expects 0 here even though the server
    // answered 200.
    long status;
  };
  std::atomic<bool> cancel{false};
  const std::vector<Case> cases = {
      {"missing",
       [](FixtureServer& s, DownloadItem&, DownloadOptions&) { s.remove("/files/0.bin"); },
       ErrorKind::HttpStatus, 404},
      {"corrupt",
       [](FixtureServer& s, DownloadItem&, DownloadOptions&) { s.corrupt("/files/0.bin"); },
       ErrorKind::Checksum, 0},
      {"short",
       [](FixtureServer& s, DownloadItem& item, DownloadOptions&) {
         s.serve("/files/0.bin", "only part");
         item.sha1.reset();
       },
       ErrorKind::Checksum, 0},
      {"dropped",
       [](FixtureServer& s, DownloadItem&, DownloadOptions&) { s.drop_connection("/files/0.bin"); },
       ErrorKind::Network, 0},
      {"no folder",
       [](FixtureServer&, DownloadItem& item, DownloadOptions&) {
         // The destination starts as out/d0/0.bin, so two parents up is out, and the file placed
         // there as "blocked" stands where the new destination needs a folder.
         test::write_text(item.dest.parent_path().parent_path() / "blocked", "a file");
         item.dest = item.dest.parent_path().parent_path() / "blocked" / "0.bin";
       },
       ErrorKind::Io, 0},
      {"cancelled",
       [&](FixtureServer& s, DownloadItem&, DownloadOptions& o) {
         // At 200 bytes per 100 ms the 20000 bytes take about 10 s, which leaves the flag raised
         // at the start ample time to be seen.
         s.throttle("/files/0.bin", 200, 100);
         o.cancel = &cancel;
         o.on_file_start = [&](const DownloadItem&) { cancel = true; };
       },
       ErrorKind::Cancelled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one flag and the last one raises it, so it is lowered before each run.
    cancel = false;
    TempHome home;
    FixtureServer server;
    auto items = serve_files(server, home.root() / "out", 1, 20000);
    DownloadOptions options;
    // The prefix changes the words of the error, while its kind and status must come through as
    // they were.
    options.describe_error = [](const DownloadItem&, const core::DownloadFailure& failure) {
      return "Не скачался файл: " + failure.text;
    };
    c.arrange(server, items[0], options);
    Client client(30s, "vorn-test");
    auto r = core::download_many(client, items, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error();
    EXPECT_EQ(r.error().http_status(), c.status);
  }
}
