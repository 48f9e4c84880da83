#include "launcher/base/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "core/file_open.h"
#include "core/fs_util.h"
#include "core/throttle.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 1'048'576;
constexpr auto kReportEvery = std::chrono::milliseconds(150);

Error path_error(const fs::path& path, int err) {
  return path.string() + ": " + io_error_text(err);
}

// A fresh temporary name beside the target that no other file (for example another entry of
// the same plan) already holds.
int create_part_file(const fs::path& target, fs::path& part) {
  fs::path folder = target.parent_path();
  std::string name = target.filename().string();
  for (int n = 0; n < 1000; ++n) {
    part = folder / ("." + name + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".part");
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Where the next data after pos starts: pos itself for a file system that can't tell holes,
// the end for nothing but a hole up to it.
off_t next_data(int fd, off_t pos, off_t end) {
  const off_t data = ::lseek(fd, pos, SEEK_DATA);
  if (data >= 0) return std::min(data, end);
  return errno == ENXIO ? end : pos;
}

// Where the data from pos ends (a hole begins), or the end.
off_t data_end(int fd, off_t pos, off_t end) {
  const off_t hole = ::lseek(fd, pos, SEEK_HOLE);
  return hole > pos ? std::min(hole, end) : end;
}

}  // namespace

Result<void> copy_folder_recursive(CopyPlan& plan, const fs::path& source, const fs::path& target,
                                   const CopyFilter& filter, core::CancelToken cancel) {
  if (cancel) return core::cancelled();
  std::error_code ec;
  auto st = fs::symlink_status(source, ec);
  if (ec || !fs::exists(st)) return {};
  if (fs::is_symlink(st)) return {};
  if (fs::is_directory(st)) {
    fs::directory_iterator it(source, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& entry = it->path();
      if (filter && filter(entry)) continue;
      TRY(copy_folder_recursive(plan, entry, target / entry.filename(), filter, cancel));
    }
    return {};
  }
  auto size = fs::file_size(source, ec);
  if (ec) return {};
  plan.total_bytes += size;
  plan.entries.emplace_back(source, target);
  return {};
}

Result<std::uint32_t> copy_planned_files(CopyPlan plan, core::CancelToken cancel,
                                         const CopyProgress& progress) {
  std::vector<char> buffer(kBufferSize, 0);
  const std::uint64_t total = plan.total_bytes;
  std::uint64_t done = 0;
  std::uint32_t skipped = 0;
  core::Throttle report(kReportEvery);
  if (progress) progress(0, total);

  for (const auto& [source, target] : plan.entries) {
    if (cancel) return core::cancelled();
    // Planned as a regular file, it may be something else by now: a link is not followed and
    // a pipe never waited on, and neither is copied.
    auto opened = core::open_regular_file(source);
    if (!opened && opened.error().is(ErrorKind::InvalidInput)) {
      ++skipped;
      continue;
    }
    if (!opened) return fail(source.string() + ": " + opened.error());
    if (target.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail(path_error(target.parent_path(), ec.value()));
    }
    core::UniqueFd source_fd = std::move(*opened);
    const int in = source_fd.get();
    fs::path part;
    int out = create_part_file(target, part);
    if (out < 0) return fail(path_error(target, errno));
    auto abandon = [&](Error text) {
      ::close(out);
      ::unlink(part.c_str());
      return fail(std::move(text));
    };
    // Only the data is copied: a sparse file (a world's pre-sized region file) keeps its holes
    // instead of becoming as many real blocks on the target.
    struct stat st {};
    if (::fstat(in, &st) != 0) return abandon(path_error(source, errno));
    const off_t end = st.st_size;
    off_t length = end;
    off_t pos = 0;
    while (pos < end) {
      if (cancel) return abandon(core::cancelled_error());
      const off_t data = next_data(in, pos, end);
      done += static_cast<std::uint64_t>(data - pos);
      pos = data;
      if (pos >= end) break;
      const off_t stop = data_end(in, pos, end);
      while (pos < stop) {
        if (cancel) return abandon(core::cancelled_error());
        const auto want = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(buffer.size()), stop - pos));
        const ssize_t n = ::pread(in, buffer.data(), want, pos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(path_error(source, errno));
        if (n == 0) {  // the file shrank while it was copied
          length = pos;
          pos = end;
          break;
        }
        if (::lseek(out, pos, SEEK_SET) < 0 ||
            !core::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
          return abandon(path_error(target, errno));
        pos += n;
        done += static_cast<std::uint64_t>(n);
        if (report.due() && progress) progress(done, total);
      }
    }
    // A hole at the end has no data to write: the length makes it.
    if (::ftruncate(out, length) != 0) return abandon(path_error(target, errno));
    auto give_up = [&](int err) {
      ::unlink(part.c_str());
      return fail(path_error(target, err));
    };
    if (::close(out) != 0) return give_up(errno);
    // rename replaces an existing target in one step.
    if (::rename(part.c_str(), target.c_str()) != 0) return give_up(errno);
  }
  if (progress) progress(total, total);
  return skipped;
}

Result<void> open_in_explorer(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec))) {
    std::error_code cec;
    fs::create_directories(folder, cec);
    if (cec) return fail(io_error_text(cec));
  }
  return platform::open_path(folder);
}

}  // namespace vorn
