/*
 * Turns archive entry names into paths below one folder and writes files, folders and links there.
 * A name is split into components and refused when one would climb out; what passes is joined to
 * the canonical destination. TreeWriter then walks the parents on disk, because a harmless name
 * can still run through a link. Regular files are handed out as OutFile, which deletes its file
 * unless it is committed. Symbolic links are only queued as they come, so finish() must be called
 * last to create and check them.
 */
#include "core/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/archive_tree.h"
#include "core/fs_util.h"

namespace vorn::core {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The loop runs one step past the end so the last component is delivered too. "a//b" gives "a", ""
// and "b", and an empty name gives one empty component; callers skip what they don't want.
template <class F>
void for_each_component(std::string_view name, F&& f) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      f(name.substr(start, i - start));
      start = i + 1;
    }
  }
}

std::string shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (is_separator(name.front())) return false;
  // "C:", "C:x" and "C:\x" all name another drive on Windows.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  bool safe = true;
  // Only a whole component counts, so "a..b" and "..." pass while "a/../b" does not.
  for_each_component(name, [&](std::string_view c) {
    if (c == "..") safe = false;
  });
  return safe;
}

// Works on the text alone and never looks at the disk, so links already below base go unnoticed;
// TreeWriter::place checks for those.
Result<fs::path> safe_join(const fs::path& base, std::string_view name) {
  if (!is_safe_entry_name(name)) return fail(detail::unsafe_name_text(name));
  fs::path out = base;
  for (const auto& c : detail::name_components(name)) out /= c;
  return out;
}

namespace detail {

std::string unsafe_name_text(std::string_view name) {
  return "Небезопасное имя в архиве: \"" + shown(name) + "\"";
}
std::string link_escape_text(std::string_view name) {
  return "Ссылка в архиве ведёт за пределы папки: \"" + shown(name) + "\"";
}
std::string special_file_text(std::string_view name) {
  return "В архиве есть файл особого типа: \"" + shown(name) + "\"";
}
std::string through_link_text(std::string_view name) {
  return "Путь в архиве проходит через ссылку: \"" + shown(name) + "\"";
}

std::vector<std::string> name_components(std::string_view name) {
  std::vector<std::string> out;
  for_each_component(name, [&](std::string_view c) {
    if (!c.empty() && c != ".") out.emplace_back(c);
  });
  return out;
}

// ---- OutFile ----

OutFile::OutFile(OutFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
  // Without this the moved-from object's destructor would close the descriptor and delete the file
  // now owned here.
  o.fd_ = -1;
}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    // The file being assigned over was not committed, so it goes the way the destructor would send
    // it.
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

// An open descriptor means not committed: commit() sets fd_ to -1, and so does a move.
OutFile::~OutFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

Result<OutFile> OutFile::create(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(io_error_text(ec));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_io_error_text());
  return OutFile(fd, path);
}

Result<void> OutFile::write(std::string_view bytes) {
  if (!write_all(fd_, bytes)) return fail(last_io_error_text());
  return {};
}

Result<void> OutFile::write_zeros(std::uint64_t n) {
  if (n == 0) return {};
  // The hole starts at the current position: at 100 with n = 50, the file grows to 150.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0) return fail(last_io_error_text());
  // Compared by subtraction, since adding first could overflow off_t.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max() - end))
    return fail(io_error_text(EFBIG));
  const off_t grown = end + static_cast<off_t>(n);
  // ftruncate leaves the file offset alone, so the seek is what puts the next write after the
  // zeros.
  if (::ftruncate(fd_, grown) != 0 || ::lseek(fd_, grown, SEEK_SET) < 0)
    return fail(last_io_error_text());
  return {};
}

Result<void> OutFile::commit() {
  int fd = fd_;
  // Given up before the close, so the destructor neither closes it again nor deletes a committed
  // file.
  fd_ = -1;
  if (::close(fd) != 0) {
    // Saved first, because unlink may overwrite errno.
    int err = errno;
    ::unlink(path_.c_str());
    return fail(io_error_text(err));
  }
  return {};
}

Result<void> OutFile::commit_as(const std::filesystem::path& dest) {
  const std::filesystem::path written = path_;
  // A failed commit has already removed the file, so only a failed rename needs cleaning up below.
  TRY(commit());
  if (::rename(written.c_str(), dest.c_str()) != 0) {
    int err = errno;
    ::unlink(written.c_str());
    return fail(io_error_text(err));
  }
  return {};
}

// ---- TreeWriter ----

Result<TreeWriter> TreeWriter::open(const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fail(io_error_text(ec));
  TreeWriter w;
  // finish() compares resolved link targets with this path; if dest itself were reached through a
  // link, an unresolved form would make inner targets look outside.
  w.dest_ = fs::canonical(dest, ec);
  if (ec) return fail(io_error_text(ec));
  return w;
}

// For "a/b/c.txt" this checks a and a/b and returns the full path. The last component is not
// examined, which is left to the callers. A name such as "./" has no components and gives dest_
// itself.
Result<fs::path> TreeWriter::place(std::string_view name, bool create_parents) {
  if (!is_safe_entry_name(name)) return fail(unsafe_name_text(name));
  auto parts = name_components(name);
  fs::path p = dest_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    p /= parts[i];
    if (checked_dirs_.contains(p)) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT || !create_parents) return fail(last_io_error_text());
      // EEXIST means someone else made it in between; the second lstat judges what is really
      // there.
      if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return fail(last_io_error_text());
      if (::lstat(p.c_str(), &st) != 0) return fail(last_io_error_text());
    }
    if (S_ISLNK(st.st_mode)) return fail(through_link_text(name));
    if (!S_ISDIR(st.st_mode)) return fail(io_error_text(ENOTDIR));
    checked_dirs_.insert(p);
  }
  if (!parts.empty()) p /= parts.back();
  return p;
}

// Makes room for a new file or link: an old file or link goes, a folder stays and is an error.
Result<void> TreeWriter::clear_slot(const fs::path& p, std::string_view) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(last_io_error_text());
  }
  if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
  if (::unlink(p.c_str()) != 0) return fail(last_io_error_text());
  return {};
}

// An existing folder is accepted, so repeated folder entries do no harm.
Result<void> TreeWriter::dir(std::string_view name) {
  fs::path p = TRY(place(name, true));
  if (p == dest_) return {};
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(through_link_text(name));
    if (!S_ISDIR(st.st_mode)) return fail(io_error_text(EEXIST));
  } else if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail(last_io_error_text());
  }
  checked_dirs_.insert(p);
  return {};
}

Result<OutFile> TreeWriter::file(std::string_view name, unsigned mode) {
  fs::path p = TRY(place(name, true));
  if (p == dest_) return fail(io_error_text(EISDIR));
  TRY(clear_slot(p, name));
  // clear_slot has emptied the name, so O_EXCL fails if anything has appeared there since.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_io_error_text());
  // Takes over the descriptor before fchmod, so a failure there still closes and removes the file.
  OutFile out(fd, p);
  // No set-id bits and no write access for others, whatever the archive says.
  mode_t perm = static_cast<mode_t>((mode & 0755) | 0600);
  // Unlike the mode given to open, this ignores the umask: 0777 becomes 0755, and 0444 becomes
  // 0644.
  if (::fchmod(fd, perm) != 0) return fail(last_io_error_text());
  return out;
}

Result<void> TreeWriter::symlink(std::string_view name, std::string_view target) {
  fs::path p = TRY(place(name, true));
  if (p == dest_) return fail(unsafe_name_text(name));
  // Early refusal of what plainly leaves: absolute targets and too many "..".
  if (target.empty() || target.find('\0') != std::string_view::npos || target.front() == '/' ||
      target.find('\\') != std::string_view::npos)
    return fail(link_escape_text(name));
  // Folders between dest and the link: for "a/b/link" it is 2, so "../../x" is accepted and
  // "../../../x" drops to -1.
  long depth = static_cast<long>(name_components(name).size()) - 1;
  bool escapes = false;
  for_each_component(target, [&](std::string_view c) {
    if (c.empty() || c == ".") return;
    if (c == "..") {
      // The flag stays set even if later components descend again.
      if (--depth < 0) escapes = true;
    } else {
      ++depth;
    }
  });
  if (escapes) return fail(link_escape_text(name));
  links_.push_back({p, std::string(target), std::string(name)});
  return {};
}

Result<void> TreeWriter::hardlink(std::string_view name, std::string_view target) {
  if (!is_safe_entry_name(target)) return fail(link_escape_text(name));
  // Parents are not created here: a target that was never extracted is an error.
  fs::path from = TRY(place(target, false));
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(last_io_error_text());
  // lstat does not follow links, so a symbolic link as target is refused as well.
  if (!S_ISREG(st.st_mode)) return fail(link_escape_text(name));
  fs::path p = TRY(place(name, true));
  // An entry linked to itself must stop here, or clear_slot would delete its only copy.
  if (p == from) return {};
  TRY(clear_slot(p, name));
  if (::link(from.c_str(), p.c_str()) == 0) return {};
  // Where hard links are not possible, a copy does as well.
  std::error_code ec;
  fs::copy_file(from, p, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

Result<void> TreeWriter::finish() {
  std::vector<fs::path> made;
  // Removes the links made so far; extracted files and folders stay.
  auto undo = [&](std::string text) {
    for (const auto& p : made) ::unlink(p.c_str());
    return fail(std::move(text));
  };
  for (const auto& l : links_) {
    // A folder at the link's name is an error. When a name was queued twice, the later link
    // replaces the earlier.
    auto cleared = clear_slot(l.path, l.name);
    if (!cleared) return undo(cleared.error());
    if (::symlink(l.target.c_str(), l.path.c_str()) != 0) return undo(last_io_error_text());
    made.push_back(l.path);
  }
  // Links may point through each other; only the finished tree tells where they lead.
  for (const auto& l : links_) {
    std::error_code ec;
    // Resolved from the link's own folder: a dangling link must not hide where it points.
    fs::path real = fs::weakly_canonical(l.path.parent_path() / l.target, ec);
    if (ec) return undo(link_escape_text(l.name));
    // With dest /d, a target at /d/a/x gives "a/x" and passes, while /x gives "../x" and is
    // refused.
    fs::path rel = real.lexically_relative(dest_);
    if (rel.empty() || *rel.begin() == "..") return undo(link_escape_text(l.name));
  }
  links_.clear();
  return {};
}

}  // namespace detail

}  // namespace vorn::core
