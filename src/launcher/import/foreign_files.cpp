/*
 * Reads files that other programs own, within a byte limit, and compares paths by their resolved
 * form. The readers stack: the JSON reader builds on the text reader, that one on the capped
 * reader, and both raw readers share one open step and one read loop. The descriptor passes from
 * the open step to the loop, which closes it on both of its returns. A failure comes back as an
 * empty optional, with no reason attached.
 */
#include "launcher/import/foreign_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// Opens for reading without blocking on a pipe; -1 unless the file is a regular one.
int open_regular(const fs::path& path, std::uint64_t& size) {
  // O_NONBLOCK matters at the open itself: opening a pipe for reading without it waits for a
  // writer, long before fstat could turn the pipe away.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Checked on the descriptor rather than the path, so the file tested is the very file read
  // afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Takes over fd. A file that ends early gives fewer than max_bytes; a read error drops what was
// gathered.
std::optional<std::string> read_open(int fd, std::size_t max_bytes) {
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    ssize_t n = core::read_some(fd, buffer, want);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::string> read_foreign_prefix(const fs::path& path, std::size_t max_bytes) {
  std::uint64_t size = 0;
  int fd = open_regular(path, size);
  if (fd < 0) return std::nullopt;
  return read_open(fd, max_bytes);
}

std::optional<std::string> read_foreign_file_capped(const fs::path& path, std::uint64_t max_bytes) {
  std::uint64_t size = 0;
  int fd = open_regular(path, size);
  if (fd < 0) return std::nullopt;
  if (size > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  // One byte past the limit is asked for so that growth after the fstat shows: exactly max_bytes
  // still passes, max_bytes + 1 does not.
  auto bytes = read_open(fd, static_cast<std::size_t>(max_bytes) + 1);
  if (bytes && bytes->size() > max_bytes) return std::nullopt;  // grew while read
  return bytes;
}

std::optional<std::string> read_foreign_text(const fs::path& path) {
  auto bytes = read_foreign_file_capped(path, kMaxForeignDocumentBytes);
  if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<nlohmann::json> read_json_file(const fs::path& path) {
  auto text = read_foreign_text(path);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
  auto parsed = core::parse_json(rest);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string canonical_path_text(const fs::path& path) {
  std::error_code ec;
  fs::path canon = fs::canonical(path, ec);
  return strip_verbatim_prefix(ec ? path : canon);
}

bool path_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::canonical(outer, ec);
  if (ec) return false;
  // "/a/bc" is not inside "/a/b" although the text begins alike; equal paths meet no mismatch and
  // count as inside.
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai)
    if (ai == a.end() || *ai != *bi) return false;
  return true;
}

bool is_dir_inside(const fs::path& dir, const fs::path& within) {
  return core::is_dir_following(dir) && path_inside(dir, within);
}

fs::path strip_trailing_separators(const fs::path& path) {
  // A path ending in a separator has an empty filename, and parent_path drops that separator. The
  // has_relative_path test ends the loop at "/", whose parent is itself.
  fs::path p = path;
  while (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

}  // namespace vorn
