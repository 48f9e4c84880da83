/*
 * Reads, writes and unpacks ZIP archives through libzip. Reading goes through stream_entry, which
 * passes an entry to a sink chunk by chunk, so size limits are enforced on the bytes that really
 * arrive. The writer collects entries against a ".part" file beside the target; libzip fetches
 * their data only in close_archive, so source files must stay in place until then. finish()
 * renames the part over the target, while finish_as_part() leaves that to the caller. A null
 * handle marks a writer as closed, and dropping an unclosed one removes its part file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/archive.h"
#include "core/archive_tree.h"
#include "core/cancel.h"
#include "core/file_open.h"
#include "core/fs_util.h"

namespace vorn::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

zip_t* as_zip(void* p) {
  return static_cast<zip_t*>(p);
}

std::string zip_open_error_text(int code) {
  // A missing archive gets the same text as any other missing file, without going through libzip's
  // wording.
  if (code == ZIP_ER_NOENT) return io_error_text(ENOENT);
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string text;
  // Only a system error with a real errno gets the I/O text; the others use libzip's own
  // description.
  if (zip_error_system_type(&ze) == ZIP_ET_SYS && zip_error_code_system(&ze) != 0)
    text = io_error_text(zip_error_code_system(&ze));
  else
    text = "Не удалось открыть ZIP-архив: " + std::string(zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return text;
}

std::string read_error_text(zip_file_t* f) {
  return "Не удалось прочитать ZIP-архив: " + std::string(zip_file_strerror(f));
}

std::string write_error_text(zip_t* z) {
  return "Не удалось записать ZIP-архив: " + std::string(zip_strerror(z));
}

std::string missing_entry_text(std::string_view name) {
  return "В архиве нет файла \"" + std::string(name) + "\"";
}

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Discarding closes the archive without writing anything back, which suits one opened only for
// reading.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Streams one entry to a sink in chunks.
template <class Sink>
Result<void> stream_entry(zip_t* z, zip_uint64_t index, Sink&& sink) {
  // The entry is closed on every way out, including a sink that fails halfway through.
  ZipFilePtr f(zip_fopen_index(z, index, 0));
  if (!f) return fail("Не удалось прочитать ZIP-архив: " + std::string(zip_strerror(z)));
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), buf.get(), kChunk);
    // A negative count is an error and 0 is the end of the entry, so the cast to an unsigned size
    // below only sees positive values.
    if (n < 0) return fail(read_error_text(f.get()));
    if (n == 0) break;
    TRY(sink(std::string_view(buf.get(), static_cast<std::size_t>(n))));
  }
  return {};
}

// Unix mode from the entry's external attributes, 0 when the archive was not made on Unix.
unsigned unix_mode(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attr) != 0) return 0;
  if (opsys != ZIP_OPSYS_UNIX) return 0;
  // Unix keeps the mode in the upper 16 bits: 0x81A40000 gives 0x81A4, a regular file with 0644.
  return attr >> 16;
}

// The reverse of unix_mode. A folder with 0755 has mode 0x41ED and is stored as 0x41ED0010. The
// index must come from a successful add, since a negative one would turn into a huge unsigned
// number.
Result<void> set_unix_mode(zip_t* z, zip_int64_t index, unsigned mode, bool is_dir) {
  // The low byte keeps the MS-DOS folder flag for readers that only look there.
  zip_uint32_t attr = (static_cast<zip_uint32_t>(mode) << 16) | (is_dir ? 0x10u : 0u);
  if (zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       attr) != 0)
    return fail(write_error_text(z));
  return {};
}

// The end-of-central-directory record alone: libzip writes no file for an empty archive.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};

}  // namespace

// ---- ZipReader ----

Result<ZipReader> ZipReader::open(const fs::path& path) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return fail(zip_open_error_text(code));
  ZipReader r;
  // From here on the reader owns the handle, so the error return in the loop below releases it
  // through the destructor.
  r.zip_ = z;
  zip_int64_t count = zip_get_num_entries(z, 0);
  r.entries_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
      return fail("Не удалось открыть ZIP-архив: " + std::string(zip_strerror(z)));
    ZipEntryInfo e;
    e.name = st.name;
    // An entry without a recorded size is listed as 0; read() uses the figure only as a hint for
    // reserving memory.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.is_dir = !e.name.empty() && e.name.back() == '/';
    // Exactly one record is added per archive index, in order. read() relies on this when it uses
    // libzip's index to look into entries_.
    r.entries_.push_back(std::move(e));
  }
  return r;
}

ZipReader::ZipReader(ZipReader&& o) noexcept : zip_(o.zip_), entries_(std::move(o.entries_)) {
  // The source gives up the handle, or both destructors would discard the same archive.
  o.zip_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  if (this != &o) {
    // The archive held so far is released before its pointer is overwritten; the self check keeps
    // an object from discarding its own handle.
    if (zip_) zip_discard(as_zip(zip_));
    zip_ = o.zip_;
    entries_ = std::move(o.entries_);
    o.zip_ = nullptr;
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (zip_) zip_discard(as_zip(zip_));
}

bool ZipReader::contains(std::string_view name) const {
  // The view may lack a terminating NUL, which libzip needs, hence the temporary string.
  return zip_name_locate(as_zip(zip_), std::string(name).c_str(), 0) >= 0;
}

std::string entry_too_large_text(std::string_view name, std::uint64_t max_bytes) {
  return "В архиве файл \"" + std::string(name) + "\" больше " + std::to_string(max_bytes) +
         " байт";
}

Result<std::string> ZipReader::read(std::string_view name, std::uint64_t max_bytes) const {
  zip_int64_t index = zip_name_locate(as_zip(zip_), std::string(name).c_str(), 0);
  if (index < 0) return fail(missing_entry_text(name));
  std::string out;
  const auto& info = entries_[static_cast<std::size_t>(index)];
  // The listed size comes from the archive and may be wrong, so the memory reserved up front is
  // capped by the caller's limit and by 256 MiB. Larger contents still fit, as the string grows
  // while it is filled.
  out.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>({info.size, max_bytes, 256u << 20})));
  TRY(stream_entry(as_zip(zip_), static_cast<zip_uint64_t>(index),
                   [&](std::string_view chunk) -> Result<void> {
                     // out.size() stays at or below max_bytes, so the subtraction cannot wrap.
                     // With a limit of 100 and 60 bytes read, a chunk of 40 fits and one of 41
                     // fails.
                     if (chunk.size() > max_bytes - out.size())
                       return fail(entry_too_large_text(name, max_bytes));
                     out.append(chunk);
                     return {};
                   }));
  return out;
}

Result<void> ZipReader::extract_to(std::string_view name, const fs::path& dest,
                                   std::uint64_t max_bytes) const {
  zip_int64_t index = zip_name_locate(as_zip(zip_), std::string(name).c_str(), 0);
  if (index < 0) return fail(missing_entry_text(name));
  // The data goes to a sibling first, "a.jar.part" for "a.jar", and is committed under the name
  // dest only after the whole entry has passed the size check.
  fs::path part = dest;
  part += ".part";
  detail::OutFile out = TRY(detail::OutFile::create(part));
  std::uint64_t written = 0;
  TRY(stream_entry(as_zip(zip_), static_cast<zip_uint64_t>(index),
                   [&](std::string_view chunk) -> Result<void> {
                     if (chunk.size() > max_bytes - written)
                       return fail(entry_too_large_text(name, max_bytes));
                     // Counted before the write and only after the check above, so written stays
                     // within the limit and the subtraction there cannot wrap.
                     written += chunk.size();
                     return out.write(chunk);
                   }));
  return out.commit_as(dest);
}

// ---- ZipWriter ----

Result<ZipWriter> ZipWriter::create(const fs::path& path, ZipWriteOptions options) {
  std::error_code ec;
  if (path.has_parent_path()) {
    // libzip does not create missing folders, so the parent must exist by the time the archive is
    // written.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(io_error_text(ec));
  }
  fs::path part = path;
  part += ".part";
  int code = 0;
  // Opens the part name, not the target, so a file already at path stays as it is until finish()
  // renames over it. An old part file's contents are ignored.
  zip_t* z = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) return fail(zip_open_error_text(code));
  ZipWriter w;
  w.zip_ = z;
  w.path_ = path;
  w.options_ = options;
  return w;
}

ZipWriter::ZipWriter(ZipWriter&& o) noexcept
    : zip_(o.zip_), path_(std::move(o.path_)), options_(o.options_) {
  o.zip_ = nullptr;
}

ZipWriter& ZipWriter::operator=(ZipWriter&& o) noexcept {
  if (this != &o) {
    // Drops this writer's own unfinished archive and part file while path_ still names them.
    discard();
    zip_ = o.zip_;
    path_ = std::move(o.path_);
    options_ = o.options_;
    o.zip_ = nullptr;
  }
  return *this;
}

ZipWriter::~ZipWriter() {
  discard();
}

void ZipWriter::discard() {
  // After close_archive the handle is null, so the destructor returns here and leaves a finished
  // part file alone. This also makes repeated calls harmless.
  if (!zip_) return;
  zip_discard(as_zip(zip_));
  zip_ = nullptr;
  fs::path part = path_;
  part += ".part";
  ::unlink(part.c_str());
}

namespace {

// 1980-01-01 00:00:00, the first moment an MS-DOS date can name.
constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;

// With dos_epoch_times set, entries get one fixed stamp, so the archive does not depend on when it
// was made or on file times. The date value works out to 33: year 0 counted from 1980, month 1,
// day 1.
Result<void> set_entry_time(zip_t* z, zip_int64_t index, const ZipWriteOptions& options) {
  if (!options.dos_epoch_times) return {};
  if (zip_file_set_dostime(z, static_cast<zip_uint64_t>(index), 0, kDosEpochDate, 0) != 0)
    return fail(write_error_text(z));
  return {};
}

// Takes over src in every case. A null src is accepted and reported as libzip's error, so callers
// can pass on the result of making a source unchecked. A name that is already present has its
// entry replaced.
Result<zip_int64_t> add_source(zip_t* z, std::string_view name, zip_source_t* src, bool store,
                               const ZipWriteOptions& options) {
  if (!src) return fail(write_error_text(z));
  zip_int64_t index =
      zip_file_add(z, std::string(name).c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source only once the add succeeds. After a failed add it must be freed
    // here, and after a good one it must not be.
    zip_source_free(src);
    return fail(write_error_text(z));
  }
  const zip_uint32_t level = store ? 0 : static_cast<zip_uint32_t>(options.deflate_level);
  if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                               store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, level) != 0)
    return fail(write_error_text(z));
  TRY(set_entry_time(z, index, options));
  return index;
}

Result<void> check_file_name(void* zip, std::string_view name) {
  if (!zip) return fail("ZIP-архив уже закрыт");
  // A trailing slash would make the entry a folder for readers, including extract_zip, so names
  // for files may not end in one.
  if (!is_safe_entry_name(name) || name.back() == '/' || name.back() == '\\')
    return fail(detail::unsafe_name_text(name));
  return {};
}

}  // namespace

Result<void> ZipWriter::add_bytes(std::string_view name, std::string bytes, bool store) {
  TRY(check_file_name(zip_, name));
  zip_t* z = as_zip(zip_);
  // libzip reads the buffer when the archive is finished, so it owns a copy until then.
  void* data = nullptr;
  if (!bytes.empty()) {
    // The memory must come from malloc, because the last argument of zip_source_buffer makes
    // libzip release it with free(). Empty contents are passed as a null pointer with length 0.
    data = std::malloc(bytes.size());
    if (!data) return fail(io_error_text(ENOMEM));
    std::memcpy(data, bytes.data(), bytes.size());
  }
  zip_source_t* src = zip_source_buffer(z, data, bytes.size(), 1);
  // Without a source nobody else owns the copy. The null src then goes to add_source, which turns
  // it into the error.
  if (!src) std::free(data);
  zip_int64_t index = TRY(add_source(z, name, src, store, options_));
  return set_unix_mode(z, index, S_IFREG | 0644, false);
}

namespace {

// A file read when the archive is written, opened then as a regular file only (no link
// followed, never a pipe or device waited on) and read through that one descriptor. Anything
// else found at its name fails the writing, as a file gone by then does.
class RegularFileSource {
 public:
  explicit RegularFileSource(fs::path path) : path_(std::move(path)) { zip_error_init(&error_); }
  ~RegularFileSource() { zip_error_fini(&error_); }
  RegularFileSource(const RegularFileSource&) = delete;
  RegularFileSource& operator=(const RegularFileSource&) = delete;

  // The single entry point libzip calls for this source; state is the object made in
  // regular_file_source. Failures return -1 and leave the details in error_, which libzip fetches
  // with ZIP_SOURCE_ERROR.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<RegularFileSource*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return self->open();
      case ZIP_SOURCE_READ:
        return self->read(data, length);
      case ZIP_SOURCE_CLOSE:
        self->fd_ = UniqueFd();
        return 0;
      case ZIP_SOURCE_STAT:
        return self->stat(data, length);
      case ZIP_SOURCE_SEEK:
        return self->seek(data, length);
      case ZIP_SOURCE_TELL:
        return self->offset(::lseek(self->fd_.get(), 0, SEEK_CUR));
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, length);
      case ZIP_SOURCE_FREE:
        // libzip sends this command when it is done with the source, so the object must live on
        // the heap and no one else may delete it once the source exists.
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends with -1. A command handled above has to be named here too, or
        // libzip will not count on it.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK,
            ZIP_SOURCE_TELL, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  // Records errno as it stands, so it must be called right after the failing call, before anything
  // else can change it.
  zip_int64_t failed(int code) {
    zip_error_set(&error_, code, errno);
    return -1;
  }
  zip_int64_t offset(off_t at) { return at < 0 ? failed(ZIP_ER_SEEK) : at; }

  zip_int64_t open() {
    auto opened = open_regular_file(path_);
    if (!opened) {
      // failed() copies errno into the libzip error, so for this kind of refusal it is set by hand
      // first.
      if (opened.error().is(ErrorKind::InvalidInput)) errno = EINVAL;
      return failed(ZIP_ER_OPEN);
    }
    fd_ = std::move(*opened);
    return 0;
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    const ssize_t n = read_some(fd_.get(), data, length);
    return n < 0 ? failed(ZIP_ER_READ) : n;
  }

  // Asked before the file is opened too: then it is opened for the question alone.
  zip_int64_t stat(void* data, zip_uint64_t length) {
    auto* out = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (!out) return -1;
    struct stat st {};
    if (fd_) {
      if (::fstat(fd_.get(), &st) != 0) return failed(ZIP_ER_READ);
    } else if (auto opened = open_regular_file(path_, &st); !opened) {
      if (opened.error().is(ErrorKind::InvalidInput)) errno = EINVAL;
      return failed(ZIP_ER_OPEN);
    }
    zip_stat_init(out);
    out->size = static_cast<zip_uint64_t>(st.st_size);
    out->mtime = st.st_mtime;
    // libzip looks only at the fields whose bits are set in valid, so a value without its bit
    // would be ignored.
    out->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    // For this command libzip expects the size of the filled structure, not 0, as the sign of
    // success.
    return sizeof(zip_stat_t);
  }

  zip_int64_t seek(void* data, zip_uint64_t length) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
    if (!args) return -1;
    // lseek returns the new position, but libzip wants plain 0 for a successful seek, so the
    // position is reduced to success or failure.
    return offset(::lseek(fd_.get(), static_cast<off_t>(args->offset), args->whence)) < 0 ? -1 : 0;
  }

  fs::path path_;
  UniqueFd fd_;
  zip_error_t error_;
};

zip_source_t* regular_file_source(zip_t* z, const fs::path& path) {
  auto* state = new RegularFileSource(path);
  zip_source_t* src = zip_source_function(z, RegularFileSource::callback, state);
  // If no source was made, libzip will not send ZIP_SOURCE_FREE, so the object is deleted here.
  if (!src) delete state;
  return src;
}

}  // namespace

Result<void> ZipWriter::add_file(std::string_view name, const fs::path& source, bool store) {
  TRY(check_file_name(zip_, name));
  zip_t* z = as_zip(zip_);
  struct stat st {};
  // Opening the file now reports a missing or unsuitable source at the call and fills st for the
  // mode below. The contents are read later through a separate open.
  if (auto opened = open_regular_file(source, &st); !opened)
    return fail(opened.error().is(ErrorKind::InvalidInput) ? io_error_text(EISDIR)
                                                           : opened.error());
  zip_int64_t index = TRY(add_source(z, name, regular_file_source(z, source), store, options_));
  // Modes are reduced to two: any execute bit gives 0755 and none gives 0644, so 0700 becomes 0755
  // and 0600 becomes 0644.
  unsigned perm = (st.st_mode & 0111) ? 0755 : 0644;
  return set_unix_mode(z, index, S_IFREG | perm, false);
}

Result<void> ZipWriter::add_dir(std::string_view name) {
  if (!zip_) return fail("ZIP-архив уже закрыт");
  if (!is_safe_entry_name(name)) return fail(detail::unsafe_name_text(name));
  zip_t* z = as_zip(zip_);
  std::string dir(name);
  // "assets" and "assets/" both end up as "assets/", the form that ZipReader::open recognises as a
  // folder.
  if (dir.back() != '/') dir += '/';
  // No overwrite flag is given, so adding the same folder twice is an error, unlike adding a file
  // again.
  zip_int64_t index = zip_dir_add(z, dir.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return fail(write_error_text(z));
  TRY(set_entry_time(z, index, options_));
  return set_unix_mode(z, index, S_IFDIR | 0755, true);
}

namespace {

// zip_close asks this while it writes; a nonzero answer makes it stop with ZIP_ER_CANCELLED.
int on_close_cancel(zip_t*, void* options) {
  return static_cast<const ZipWriteOptions*>(options)->cancel.requested() ? 1 : 0;
}

void on_close_progress(zip_t*, double share, void* options) {
  static_cast<const ZipWriteOptions*>(options)->on_progress(share);
}

}  // namespace

Result<fs::path> ZipWriter::close_archive() {
  if (!zip_) return fail("ZIP-архив уже закрыт");
  zip_t* z = as_zip(zip_);
  fs::path part = path_;
  part += ".part";
  // Has to be asked before zip_close, which frees the handle when it succeeds.
  bool empty = zip_get_num_entries(z, 0) == 0;
  if (options_.cancel.flag())
    zip_register_cancel_callback_with_state(z, on_close_cancel, nullptr, &options_);
  // The callbacks get a pointer to options_, which stays valid because they run inside zip_close
  // below. The step of 0.001 limits reports to about one per 0.1% of progress.
  if (options_.on_progress)
    zip_register_progress_callback_with_state(z, 0.001, on_close_progress, nullptr, &options_);
  if (zip_close(z) != 0) {
    // A failed zip_close leaves the handle open, so the error is read from it first and only then
    // is it discarded.
    const bool stopped = zip_error_code_zip(zip_get_error(z)) == ZIP_ER_CANCELLED;
    Error text = stopped ? cancelled_error() : Error(write_error_text(z));
    zip_discard(z);
    zip_ = nullptr;
    ::unlink(part.c_str());
    return fail(text);
  }
  // libzip has freed the handle. Clearing it makes later adds and closes fail with an error and
  // keeps discard() from removing the finished part.
  zip_ = nullptr;
  if (empty) {
    // libzip left no part file for an archive without entries, so the bare end record is written
    // by hand and the caller still gets an existing path.
    detail::OutFile out = TRY(detail::OutFile::create(part));
    TRY(out.write(std::string_view(kEmptyZip, sizeof kEmptyZip)));
    TRY(out.commit());
  }
  return part;
}

Result<fs::path> ZipWriter::finish_as_part() {
  return close_archive();
}

Result<void> ZipWriter::finish() {
  const fs::path part = TRY(close_archive());
  // Both names are in the same folder, so the rename replaces an existing target in one step.
  if (::rename(part.c_str(), path_.c_str()) != 0) {
    // Saved at once, because unlink may overwrite errno.
    int err = errno;
    ::unlink(part.c_str());
    return fail(io_error_text(err));
  }
  return {};
}

// ---- extract_zip ----

Result<void> extract_zip(const fs::path& archive, const fs::path& dest,
                         const std::function<bool(std::string_view)>& on_entry) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (!z) return fail(zip_open_error_text(code));
  zip_int64_t count = zip_get_num_entries(z.get(), 0);

  // Every name is checked before anything is written: one bad name refuses the archive.
  std::vector<std::string> names;
  names.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (!n) return fail("Не удалось открыть ZIP-архив: " + std::string(zip_strerror(z.get())));
    std::string name(n);
    if (!is_safe_entry_name(name)) return fail(detail::unsafe_name_text(name));
    // names gets one item per index, which lets the second loop look names up by the same i.
    names.push_back(std::move(name));
  }

  auto tree = TRY(detail::TreeWriter::open(dest));
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const std::string& name = names[static_cast<std::size_t>(i)];
    // Asked before each entry is written. A false answer leaves through cancelled() without
    // reaching tree.finish().
    if (on_entry && !on_entry(name)) return cancelled();
    unsigned mode = unix_mode(z.get(), index);
    unsigned type = mode & S_IFMT;
    // A folder is known by its ending or by its Unix type, as archives made elsewhere carry no
    // mode. Links and special files are tested first below, so for them the type outweighs a
    // trailing slash.
    bool is_dir = name.back() == '/' || name.back() == '\\' || type == S_IFDIR;
    if (type == S_IFLNK) {
      std::string target;
      TRY(stream_entry(z.get(), index, [&](std::string_view chunk) -> Result<void> {
        target.append(chunk);
        // A link's target is stored as the entry's contents. The limit of 4096 bytes ends the
        // reading early, so a huge entry marked as a link does not fill the memory.
        if (target.size() > 4096) return fail(detail::link_escape_text(name));
        return {};
      }));
      TRY(tree.symlink(name, target));
    } else if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK) {
      return fail(detail::special_file_text(name));
    } else if (is_dir) {
      TRY(tree.dir(name));
    } else {
      // The mask drops the set-user, set-group and sticky bits: 04755 becomes 0755. Entries
      // without a Unix file type get 0644.
      auto out = TRY(tree.file(name, type == S_IFREG ? (mode & 0777) : 0644));
      TRY(stream_entry(z.get(), index, [&](std::string_view chunk) { return out.write(chunk); }));
      // A read or write error returns before this line, so only a complete file is committed.
      TRY(out.commit());
    }
  }
  return tree.finish();
}

}  // namespace vorn::core
