// Texts written to cost the launcher, and what they cost it now: the crash doctor over lines of
// a megabyte, catalogue bodies that once took gigabytes, and server lists that took 210 bytes
// of memory per byte or one write per server. Each case prints its time and the process's peak
// memory while it ran (the peak is reset before each case).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "core/fs_util.h"
#include "launcher/content/catalog_text.h"
#include "launcher/instances/nbt.h"
#include "launcher/launch/crash_rules.h"
#include "support/temp_home.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Looks up one "Key: value kB" line of the process status. The key must include its colon, as the
// whole token is compared; -1 means that it was not found.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = 0;
  while (in >> k) {
    if (k == key) {
      in >> v;
      return v;
    }
    // Skips the rest of the line, so that the next token read is again a key and not a value or
    // unit.
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

// Runs one case and prints its time, the memory before it and the peak while it ran.
void measure(const char* name, const std::function<std::string()>& body) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current size
  const long before = status_kib("VmRSS:");
  const auto t = Clock::now();
  // Whatever the body builds for its own input counts towards both the time and the peak.
  const std::string what = body();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  // VmHWM is a high-water mark, so it still shows memory that the body freed before returning.
  // Both figures are in KiB, hence the division by 1024.
  std::printf("%-44s %9.1f ms  rss before %6.1f MiB, peak %6.1f MiB  %s\n", name, ms,
              before / 1024.0, status_kib("VmHWM:") / 1024.0, what.c_str());
}

// Reserves the exact final size, so growing the string does not add reallocations and copies to
// the measured peak.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Sizes are rounded down to whole KiB: the 2,000-column table is 12,004 bytes and prints as 11
// KiB. The note at the start of the HTML is how the plain fallback is recognised.
std::string rendered(const std::string& markdown) {
  const std::string html = render_markdown_html(markdown);
  return std::to_string(markdown.size() >> 10) + " KiB in, " + std::to_string(html.size() >> 10) +
         " KiB out" + (html.starts_with(kShortenedTextNote) ? ", shown plain" : "");
}

// An NBT server list of n servers, written by the launcher's own writer.
std::string server_list(std::size_t n, const std::string& prefix) {
  // Builds a root compound holding one "servers" list of compounds, each with a name and an ip.
  // The prefix keeps two lists apart: "s" gives s0.example.org, "t" gives t0.example.org.
  NbtRoot root;
  root.tag.type = NbtType::Compound;
  NbtTag list;
  list.type = NbtType::List;
  list.list_type = NbtType::Compound;
  for (std::size_t i = 0; i < n; ++i) {
    NbtTag server;
    server.type = NbtType::Compound;
    server.members.emplace_back("name", nbt_string("Server " + std::to_string(i)));
    server.members.emplace_back("ip", nbt_string(prefix + std::to_string(i) + ".example.org"));
    list.items.push_back(std::move(server));
  }
  root.tag.members.emplace_back("servers", std::move(list));
  return *write_nbt(root);
}

}  // namespace

int main() {
  test::TempHome home;

  std::printf("-- crash doctor\n");
  const std::string mib(1 << 20, 'x');
  measure("one line of a megabyte in a Fabric report", [&] {
    CrashEvidence e;
    e.any_output = true;
    // The long line comes first and a complete missing-dependency line follows it, so the printed
    // kind shows what the doctor makes of the text with both present.
    e.text = "\t - Mod 'A' (a) 1.0 requires " + mib +
             "\n\t - Mod 'Iris' (iris) 1.6.9 requires any version of fabric-api, which is "
             "missing!\n";
    return classify_crash(e).kind;
  });
  measure("4000 lines of 8 KiB, nothing known", [&] {
    CrashEvidence e;
    e.any_output = true;
    // Each line is 8,218 bytes, so the text grows to about 31 MiB.
    for (int i = 0; i < 4000; ++i)
      e.text += "Mod 'A' (a) 1.0 requires " + mib.substr(0, 8192) + "\n";
    return classify_crash(e).kind;
  });

  std::printf("-- catalogue texts\n");
  // Each body row has a single cell. Padding all rows to the header's width would turn 12 KB into
  // 2,000 x 2,000, or 4 million cells.
  measure("a 12 KB table of 2,000 columns", [] {
    return rendered(repeat("|a", 2000) + "|\n" + repeat("|-", 2000) + "|\n" + repeat("x\n", 2000));
  });
  measure("a 64 KB table of 11,000 columns", [] {
    return rendered(repeat("|a", 11000) + "|\n" + repeat("|-", 11000) + "|\n" +
                    repeat("x\n", 11000));
  });
  // Few columns but many rows: padded out, this would be 24 million cells.
  measure("a table of 200 columns and 120,000 short rows", [] {
    return rendered(repeat("|a", 200) + "|\n" + repeat("|-", 200) + "|\n" + repeat("x\n", 120000));
  });
  measure("13,000 nested divs", [] { return rendered(repeat("<div>", 13000)); });
  // Each bold is closed while the div inside it is still open, the misnesting that HTML's parsing
  // rules repair by rebuilding elements.
  measure("bold ended inside 13,000 divs", [] { return rendered(repeat("<b><div></b>", 13000)); });
  // HTML's rules reopen at most three identical formatting elements, so each one gets a class of
  // its own to count separately.
  measure("2,000 distinct bold elements reopened", [] {
    std::string md;
    for (int i = 0; i < 2000; ++i) md += "<b class=\"c" + std::to_string(i) + "\">";
    return rendered(md + repeat("<p>x", 2000));
  });
  // Closing the outer div leaves 250 bolds unclosed. Reopening them in each later div would make
  // 2.5 million elements.
  measure("250 bold elements reopened in 10,000 divs", [] {
    std::string md = "<div>";
    for (int i = 0; i < 250; ++i) md += "<b class=\"c" + std::to_string(i) + "\">";
    return rendered(md + "</div>" + repeat("<div>x</div>", 10000));
  });
  // In each six-byte unit the inner []() is a complete link while the outer ![ is never closed;
  // 256 KiB holds 43,690 of them.
  measure("256 KiB of image openers left open",
          [] { return rendered(repeat("![[]()", (std::size_t{256} << 10) / 6)); });
  measure("2,000 open image openers, 2,000 links", [] { return rendered(repeat("![[]()", 2000)); });
  // Ordinary markup for comparison with the extreme cases around it.
  measure("a real page of 250 KiB with tables", [] {
    return rendered(
        repeat("## Features\n\nSome *text* with `code`, [a link](https://e.org) and **bold**.\n\n"
               "| Option | Default | Notes |\n|---|:-:|---|\n| speed | 1 | ~~old~~ new |\n\n"
               "- [x] one\n  - nested\n    > quoted\n\n<div align=\"center\"><b>b</b></div>\n\n",
               1100));
  });

  std::printf("-- servers.dat\n");
  const fs::path game = home.root() / "game";
  const fs::path source = home.root() / "source";
  // The 20 MiB sit in a byte array beside where a server list would be. Building and writing the
  // file are part of this measurement.
  measure("a 20 MB servers.dat read for a launch", [&] {
    NbtRoot root;
    root.tag.type = NbtType::Compound;
    NbtTag icon;
    icon.type = NbtType::ByteArray;
    icon.bytes.assign(std::size_t{20} << 20, 'i');
    root.tag.members.emplace_back("icons", std::move(icon));
    (void)core::write_file_atomic(game / "servers.dat", *write_nbt(root));
    auto written = write_servers_dat(game, "", "play.example.org");
    return written ? std::string("written") : written.error();
  });
  measure("a 6 MiB list of byte tags", [&] {
    // The length is explicit because the literal contains zero bytes; without it the string would
    // end after its first byte.
    std::string bytes("\x0a\x00\x00\x09\x00\x07servers\x01", 14);
    const std::uint32_t n = 6u << 20;
    // NBT stores the count with its highest byte first: 6 << 20 is 0x600000, written as 00 60 00
    // 00. The n payload bytes and the zero that ends the root compound follow.
    for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>((n >> shift) & 0xff);
    bytes += std::string(n, '\x01');
    bytes += '\0';
    auto parsed = parse_nbt(bytes);
    return parsed ? std::string("parsed") : parsed.error();
  });
  // Clears the large file left by the earlier case. Both lists are then written outside measure,
  // so only the merge is timed.
  fs::remove(game / "servers.dat");
  (void)core::write_file_atomic(source / "servers.dat", server_list(4000, "s"));
  (void)core::write_file_atomic(game / "servers.dat", server_list(100, "t"));
  measure("merging 4,000 servers into a list of 100", [&] {
    auto added = merge_servers_dat(source, game);
    return added ? std::to_string(*added) + " added" : added.error();
  });
}
