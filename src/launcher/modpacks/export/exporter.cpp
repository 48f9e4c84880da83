/*
 * Builds an export as a ZIP archive or a plain folder and moves the finished result into the
 * output folder under a free name. A writer opens a sink on a part name in the work folder, puts
 * bytes and files into it, then calls finish, which places the output; only then can the vanished
 * sources be counted. The folder sink copies each file as it is put, while the archive sink mostly
 * collects entries and has them written in finish, so progress comes from the file loop in one
 * case and from the archive writer in the other. Cancelling goes through one shared flag, tested
 * between files and handed to the archive writer.
 */
#include "launcher/modpacks/export/exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include "core/archive.h"
#include "core/file_open.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/file_copy.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kWriteFailed = "Не получилось записать выгрузку: ";
// A 32-bit size field with all bits set, 4294967295, is the ZIP format's mark for a size kept
// elsewhere, so 4294967294 is the largest size that can stand there as itself.
constexpr std::uint64_t kZip64Above = 4294967294ull;
// Names "<stem>" and "<stem> (2)" up to this number are tried before one made of the time.
constexpr std::uint64_t kNumberedNames = 999;

std::string write_failed(std::string_view text) {
  return std::string(kWriteFailed) + std::string(text);
}

// Appends to the whole name instead of replacing the extension: "pack.zip" becomes
// "pack.zip.part", so a folder and an archive with the same stem get different part names.
fs::path part_of(const fs::path& out) {
  fs::path part = out;
  part += ".part";
  return part;
}

// An export being written is named after its process: ".vorn-export.<pid>.<n>[.<extension>]",
// then ".part" (and the archive writer's own temporary suffix), so what a killed one left
// is known for one.
constexpr std::string_view kPartPrefix = ".vorn-export.";

// The process id keeps two running launchers apart and the counter keeps exports of one process
// apart. The first archive of process 4242 with the extension "zip" gets
// ".vorn-export.4242.0.zip".
fs::path new_part_base(const fs::path& work, const ExportDestination& destination) {
  static std::atomic<std::uint64_t> counter{0};
  std::string name = std::string(kPartPrefix) + std::to_string(::getpid()) + "." +
                     std::to_string(counter.fetch_add(1));
  if (destination.extension) name += "." + *destination.extension;
  return work / name;
}

// The writer's process id in a name made by new_part_base, else 0.
pid_t part_writer(std::string_view name) {
  if (!name.starts_with(kPartPrefix)) return 0;
  name.remove_prefix(kPartPrefix.size());
  // At least one digit and at most nine are accepted. Nine digits give at most 999999999, so the
  // multiplication below cannot overflow a 32-bit pid_t. From ".vorn-export.4242.0.zip.part" the
  // part before the dot is "4242".
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// "exports" in the launcher's folder, created when missing.
Result<fs::path> own_work_folder() {
  const fs::path folder = TRY(launcher_dir()) / "exports";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec));
  return folder;
}

// Cleans up on a best-effort basis: a folder that cannot be listed ends the loop, and an entry
// that cannot be removed is passed over. Names that part_writer does not recognise give 0 and are
// left alone, which matters because the folder may be the player's own.
void remove_dead_export_parts(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t writer = part_writer(it->path().filename().string());
    // This process's own parts are kept, since another export sink may still be writing them.
    if (writer <= 0 || writer == ::getpid() || !core::writer_gone(writer)) continue;
    std::error_code gone;
    // symlink_status does not follow links, so a link to a directory is removed as a link and its
    // target keeps its contents.
    if (it->symlink_status(gone).type() == fs::file_type::directory)
      fs::remove_all(it->path(), gone);
    else
      fs::remove(it->path(), gone);
  }
}

// Moves a finished part file or folder to the first free name, never over an existing one; a
// name whose part file belongs to another export running elsewhere is passed over.
Result<fs::path> place_output(const fs::path& part, const ExportDestination& destination) {
  // Gives true when the part now has the name, false when the name is taken and the next one
  // should be tried, and an error when another name would not help.
  auto try_name = [&](const fs::path& out) -> Result<bool> {
    const fs::path other = part_of(out);
    // The part being moved must not block its own name, so only a different part file counts as
    // another export's claim.
    if (other != part && core::exists_following(other)) return false;
    // The existence test is left to the rename itself, so a file that appears after a name was
    // picked is still not replaced. ENOTEMPTY is the same answer for a folder in the way.
    const int err = rename_no_replace(part, out);
    if (err == 0) return true;
    if (err != EEXIST && err != ENOTEMPTY) return fail(write_failed(io_error_text(err)));
    return false;
  };
  for (std::uint64_t n = 1; n <= kNumberedNames; ++n) {
    const fs::path out =
        export_candidate_path(destination.folder, destination.stem, destination.extension, n);
    if (TRY(try_name(out))) return out;
  }
  // Reached when all 999 numbered names were refused. unique_export_path goes through them once
  // more, since one may have become free, and then falls back to a number made from the time.
  const fs::path out =
      unique_export_path(destination.folder, destination.stem, destination.extension);
  if (TRY(try_name(out))) return out;
  return fail(write_failed(io_error_text(EEXIST)));
}

// Expects the name already in upper case and without its extension. COM1 to COM9 and LPT1 to LPT9
// match, while COM0 and COM10 do not.
bool is_device_name(std::string_view upper) {
  static constexpr std::string_view kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto name : kPlain)
    if (upper == name) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Share of the archive's entries written -> embedded files written, reported on every 16th
// file and the last one (the archive's share moves in steps of whole entries).
class WritingProgress {
 public:
  WritingProgress(const ExportProgress& progress, std::size_t preamble, std::size_t files)
      : progress_(progress), preamble_(preamble), files_(files) {}

  // The share covers the entries put before the files too (index, icon), so they are subtracted.
  // With 2 of them and 30 files, a share of 0.75 means 24 entries, hence 22 files; early shares
  // that give a negative number count as 0.
  void on_share(double share) {
    const double entries = static_cast<double>(preamble_ + files_) * share;
    const double written = entries - static_cast<double>(preamble_);
    const auto done = static_cast<std::uint32_t>(
        written <= 0 ? 0 : std::min<double>(static_cast<double>(files_), written));
    reach(done);
  }
  // Takes only rising counts. The closing call of a writer is therefore harmless when the total
  // was already reported, and an archive written a second time does not move the bar back.
  void reach(std::uint32_t done) {
    std::lock_guard lock(m_);
    const auto total = static_cast<std::uint32_t>(files_);
    if (done <= last_ || total == 0) return;
    // A count may jump over a multiple of 16, so the step is found by division, and the count is
    // rounded down because ExportProgress::emit drops values that are neither the total nor a
    // multiple of 16. A jump from 10 to 22 of 30 is reported as 16.
    const bool crossed = done / 16 > last_ / 16 || done == total;
    last_ = done;
    if (crossed)
      progress_.emit("progress.exportWriting", done == total ? done : done / 16 * 16, total);
  }

 private:
  // Held by reference, so the caller's ExportProgress must outlive this object.
  const ExportProgress& progress_;
  std::size_t preamble_, files_;
  std::mutex m_;
  std::uint32_t last_ = 0;
};

// Keeps its own list of everything given to the archive writer, because a failed archive can only
// be repeated from that list. Byte entries are held in memory until the sink is destroyed; file
// entries hold just their path.
class ZipExportSink final : public ExportSink {
 public:
  ZipExportSink(core::ZipWriter writer, fs::path out, core::ZipWriteOptions options,
                ExportDestination destination)
      : writer_(std::move(writer)),
        out_(std::move(out)),
        options_(std::move(options)),
        destination_(std::move(destination)) {}

  Result<void> put_bytes(std::string_view name, std::string bytes) override {
    if (done_) return fail(write_failed("архив уже закрыт"));
    const ZipEntryOptions options = zip_entry_options(name, bytes.size());
    if (auto added = writer_.add_bytes(name, bytes, options.store); !added)
      return fail(write_failed(added.error()));
    // Recorded only after the writer accepted the entry, and moved only after the writer has used
    // the bytes, so the list matches what the archive was told to hold.
    entries_.push_back(Entry{std::string(name), std::move(bytes), {}, options.store});
    return {};
  }

  Result<bool> put_file(std::string_view name, const fs::path& source) override {
    if (done_) return fail(write_failed("архив уже закрыт"));
    // The archive reads its sources when it is finished; a source that cannot be opened as a
    // regular file now is left out at once.
    struct stat st {};
    if (!core::open_regular_file(source, &st)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A file from the instance with an unusable name costs only that file: false makes put_files
    // count it as skipped, while an error would end the export.
    if (!core::is_safe_entry_name(name)) {
      launcher_log_write("Выгрузка: имя не годится для архива, пропускаю: " + std::string(name));
      return false;
    }
    const ZipEntryOptions options = zip_entry_options(name, size);
    if (auto added = writer_.add_file(name, source, options.store); !added)
      return fail(write_failed(added.error()));
    entries_.push_back(Entry{std::string(name), std::nullopt, source, options.store});
    return true;
  }

  Result<fs::path> finish() override {
    if (done_) return fail(write_failed("архив уже закрыт"));
    // Set before the work starts, so the sink is used up even when writing or placing fails.
    done_ = true;
    while (true) {
      auto part = writer_.finish_as_part();
      if (part) {
        auto placed = place_output(*part, destination_);
        // The finished part has no further use when no name could be given to it, so it is removed
        // instead of staying in the work folder.
        if (!placed) ::unlink(part->c_str());
        return placed;
      }
      // Tested before looking for vanished sources: a cancelled run must neither start the archive
      // again nor be reported as a write failure.
      if (part.error().is(ErrorKind::Cancelled)) return core::cancelled();
      // The archive reads its sources only now, and one gone since it was put fails it whole:
      // those are left out and counted, and the archive is written again without them.
      if (drop_vanished() == 0) return fail(write_failed(part.error()));
      TRY(rebuild());
    }
  }

  std::uint32_t vanished() const override { return vanished_; }

 private:
  struct Entry {
    std::string name;
    std::optional<std::string> bytes;  // else read from source
    fs::path source;
    bool store = false;
  };

  // Opens each file source again and forgets those that no longer open as a regular file. Entries
  // made of bytes have no source and always stay.
  std::uint32_t drop_vanished() {
    const std::size_t before = entries_.size();
    std::erase_if(entries_,
                  [](const Entry& e) { return !e.bytes && !core::open_regular_file(e.source); });
    const auto gone = static_cast<std::uint32_t>(before - entries_.size());
    vanished_ += gone;
    return gone;
  }

  // Starts a new archive at the same path with the same options, so cancelling and progress keep
  // working, and adds the remaining entries in their first order with their first store choice.
  Result<void> rebuild() {
    auto writer = core::ZipWriter::create(out_, options_);
    if (!writer) return fail(write_failed(writer.error()));
    writer_ = std::move(*writer);
    for (const Entry& e : entries_) {
      auto added = e.bytes ? writer_.add_bytes(e.name, *e.bytes, e.store)
                           : writer_.add_file(e.name, e.source, e.store);
      if (!added) return fail(write_failed(added.error()));
    }
    return {};
  }

  core::ZipWriter writer_;  // discards an unfinished archive
  fs::path out_;
  core::ZipWriteOptions options_;
  ExportDestination destination_;
  std::vector<Entry> entries_;
  std::uint32_t vanished_ = 0;
  bool done_ = false;
};

// Copies straight into a part folder, so a source is read when it is put and cannot vanish later;
// the inherited vanished count of 0 is right here.
class FolderExportSink final : public ExportSink {
 public:
  FolderExportSink(fs::path part, ExportDestination destination)
      : part_(std::move(part)), destination_(std::move(destination)) {}
  // Removes the part folder on every path that did not end in a successful finish: a cancel, a
  // failed put or a failed placement.
  ~FolderExportSink() override {
    if (finished_) return;
    std::error_code ec;
    if (fs::symlink_status(part_, ec).type() == fs::file_type::directory) fs::remove_all(part_, ec);
  }

  Result<void> put_bytes(std::string_view name, std::string bytes) override {
    const fs::path target = TRY(target_of(name));
    if (auto written = core::write_file_atomic(target, bytes); !written)
      return fail(write_failed(written.error()));
    return {};
  }

  Result<bool> put_file(std::string_view name, const fs::path& source) override {
    // A Linux name may hold ":" or "\", which a folder elsewhere cannot: that file is left out
    // rather than the whole pack failing.
    for (char c : name)
      if (c == ':' || c == '\\') {
        launcher_log_write("Выгрузка: имя не годится для папки, пропускаю: " + std::string(name));
        return false;
      }
    const fs::path target = TRY(target_of(name));
    // A source gone, or no longer a regular file, is left out like one the archive cannot open.
    CopyPlan plan;
    plan.entries.emplace_back(source, target);
    auto copied = copy_planned_files(std::move(plan), {}, {});
    // Only an I/O failure whose source no longer opens counts as a missing file. If the source
    // still opens, the trouble lies elsewhere, such as in writing the target, and the whole export
    // fails.
    if (!copied && copied.error().is(ErrorKind::Io) && !core::open_regular_file(source))
      return false;
    if (!copied) return fail(write_failed(copied.error()));
    // The plan has one entry, so a result of 0 means that file was stored; anything else is passed
    // on as left out.
    return *copied == 0;
  }

  Result<fs::path> finish() override {
    if (finished_) return fail(write_failed("архив уже закрыт"));
    fs::path out = TRY(place_output(part_, destination_));
    // Set only after the move succeeded. Setting it earlier would keep the destructor from
    // removing the part folder after a failed placement.
    finished_ = true;
    return out;
  }

 private:
  // Maps an entry name to a path below the part folder and creates its parent folders. A name that
  // does not split into safe components is an error, so nothing is written outside the part folder
  // through it.
  Result<fs::path> target_of(std::string_view name) const {
    auto parts = safe_relative_components(name);
    if (!parts) return fail(write_failed(name));
    fs::path target = part_;
    for (const auto& p : *parts) target /= p;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(write_failed(io_error_text(ec)));
    return target;
  }

  fs::path part_;
  ExportDestination destination_;
  bool finished_ = false;
};

// Puts each file, testing the cancel flag before each and counting sources that are gone.
Result<std::uint32_t> put_files(ExportSink& sink, const std::vector<ExportFile>& files,
                                std::string_view prefix, WritingProgress* progress) {
  std::uint32_t skipped = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (export_cancel_requested.load()) return core::cancelled();
    const std::string name = std::string(prefix) + files[i].relative_path;
    if (!TRY(sink.put_file(name, files[i].disk_path))) ++skipped;
    // Skipped files count as done too, so the bar reaches its total whatever was left out.
    if (progress) progress->reach(static_cast<std::uint32_t>(i + 1));
  }
  return skipped;
}

}  // namespace

// ---- Naming ----

fs::path export_work_folder(const fs::path& output_folder) {
  fs::path folder = output_folder;
  // A work folder that cannot be made is no failure: the export is then written in the output
  // folder. The mount matters because a rename cannot cross from one to another.
  if (auto own = own_work_folder(); own && core::on_same_mount(*own, output_folder)) {
    remove_dead_export_parts(*own);
    folder = *own;
  }
  // Cleaned even when the launcher's own folder was chosen, since an earlier export may have had
  // to write here.
  remove_dead_export_parts(output_folder);
  return folder;
}

Result<fs::path> export_output_folder() {
  std::optional<fs::path> folder;
  for (const fs::path& candidate :
       {platform::downloads_dir(), platform::desktop_dir(), platform::home_dir()})
    if (!candidate.empty()) {
      // The first known folder decides. If it cannot be created, that error is returned and the
      // next candidate is not tried.
      folder = candidate;
      break;
    }
  if (!folder) return fail("Не нашёл, куда сохранить выгрузку");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(io_error_text(ec));
  return *folder;
}

std::string sanitize_export_name(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  // Works on bytes: those of a multi-byte UTF-8 character are 0x80 or above and match none of the
  // ASCII tests, so such characters pass whole. Only the two-byte control characters need the look
  // ahead, and both bytes become a single "_".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      replaced += '_';
      ++i;
      continue;
    }
    const bool forbidden =
        c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
    replaced += forbidden ? '_' : static_cast<char>(c);
  }
  std::string name = core::trim_unicode_copy(core::utf8_lossy(replaced));
  // Trimmed a second time because the cut at 80 characters can leave a blank at the end.
  name = core::trim_unicode_copy(core::utf8_prefix_chars(name, 80));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.find_first_not_of("_.") == std::string::npos) name = "modpack";
  // Windows reserves a device name whatever extension follows, so only the text before the first
  // dot is compared: "con.txt" gives "CON" and the name becomes "_con.txt".
  std::string upper(core::trim_unicode(std::string_view(name).substr(0, name.find('.'))));
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  if (is_device_name(upper)) name.insert(name.begin(), '_');
  return name;
}

fs::path export_candidate_path(const fs::path& folder, std::string_view name,
                               const std::optional<std::string>& extension, std::uint64_t number) {
  std::string file(name);
  if (number != 1) file += " (" + std::to_string(number) + ")";
  // Appended as text, because replacing the extension would cut a stem with dots: "Pack 1.20" with
  // "zip" must give "Pack 1.20.zip".
  if (extension) file += "." + *extension;
  return folder / file;
}

fs::path unique_export_path(const fs::path& folder, std::string_view name,
                            const std::optional<std::string>& extension) {
  for (std::uint64_t n = 1; n <= kNumberedNames; ++n) {
    const fs::path candidate = export_candidate_path(folder, name, extension, n);
    if (!core::exists_following(candidate) && !core::exists_following(part_of(candidate)))
      return candidate;
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // This last name is not checked for existence; place_output still moves without replacing and
  // reports a failure if it is taken.
  return export_candidate_path(folder, name, extension,
                               static_cast<std::uint32_t>(static_cast<std::uint64_t>(now)));
}

// ---- Sinks ----

ZipEntryOptions zip_entry_options(std::string_view name, std::uint64_t size) {
  static constexpr std::string_view kStored[] = {"7z",  "jar", "zip",  "png",
                                                 "jpg", "ogg", "jpeg", "mrpack"};
  // Takes the text after the last dot in lower case, so "mods/A.JAR" is stored. Compressing such
  // data again would cost time and save next to nothing.
  const auto dot = name.rfind('.');
  const std::string ext =
      core::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  ZipEntryOptions options;
  for (auto stored : kStored)
    if (!ext.empty() && ext == stored) options.store = true;
  options.zip64 = size > kZip64Above;
  return options;
}

Result<std::unique_ptr<ExportSink>> open_zip_export_sink(const ExportDestination& destination,
                                                         SinkWriting writing) {
  const fs::path out = new_part_base(export_work_folder(destination.folder), destination);
  core::ZipWriteOptions options;
  options.dos_epoch_times = true;
  // The same flag that put_files tests, so a cancel also stops the long write inside finish.
  options.cancel = core::CancelToken(export_cancel_requested);
  options.on_progress = std::move(writing.on_progress);
  auto writer = core::ZipWriter::create(out, options);
  if (!writer) return fail(write_failed(writer.error()));
  // The sink gets the path and options as well as the writer, since rebuild needs both to start
  // over.
  return std::unique_ptr<ExportSink>(
      std::make_unique<ZipExportSink>(std::move(*writer), out, std::move(options), destination));
}

Result<std::unique_ptr<ExportSink>> open_folder_export_sink(const ExportDestination& destination) {
  // The folder carries its ".part" name from the start, and it must exist before the sink does,
  // because the sink's destructor takes charge of removing it.
  const fs::path part = part_of(new_part_base(export_work_folder(destination.folder), destination));
  std::error_code ec;
  fs::create_directories(part, ec);
  if (ec) return fail(write_failed(io_error_text(ec)));
  return std::unique_ptr<ExportSink>(std::make_unique<FolderExportSink>(part, destination));
}

// ---- Writers ----

std::string export_icon_kind(std::string_view b) {
  // Reads without a bounds check, so each test below compares the size first. Bytes that match
  // nothing, even none at all, count as "png".
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8) return "jpg";
  if (b.size() >= 3 && b.starts_with("GIF")) return "gif";
  // In a RIFF file bytes 4 to 7 hold a length, so the kind is only found at byte 8.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return "png";
}

std::string render_pack_index(const json& index) {
  // nlohmann's objects are maps ordered by key: every level comes out sorted.
  return core::dump_pretty(index);
}

Result<WrittenExport> write_mrpack(const ExportProgress& progress,
                                   const ExportDestination& destination, const json& index,
                                   const std::optional<std::string>& icon,
                                   const std::vector<ExportFile>& embed) {
  // The preamble must equal the number of put_bytes calls below, 1 for the index and 1 more for an
  // icon, or the file count drifts. Declared before the sink, whose callback refers to it, so that
  // it outlives the sink.
  WritingProgress writing(progress, icon ? 2 : 1, embed.size());
  auto sink = TRY(open_zip_export_sink(
      destination, SinkWriting{[&writing](double share) { writing.on_share(share); }}));
  TRY(sink->put_bytes("modrinth.index.json", render_pack_index(index)));
  if (icon) TRY(sink->put_bytes("icon." + export_icon_kind(*icon), *icon));
  WrittenExport out;
  out.skipped = TRY(put_files(*sink, embed, "overrides/", nullptr));
  out.path = TRY(sink->finish());
  // Known only after finish, which is where the archive sink finds sources that have gone since
  // they were put.
  out.skipped += sink->vanished();
  writing.reach(static_cast<std::uint32_t>(embed.size()));
  return out;
}

Result<WrittenExport> write_server_pack(const ExportProgress& progress,
                                        const ExportDestination& destination, bool folder,
                                        const std::vector<ExportFile>& files) {
  WritingProgress writing(progress, 0, files.size());
  std::unique_ptr<ExportSink> sink;
  if (folder)
    sink = TRY(open_folder_export_sink(destination));
  else
    sink = TRY(open_zip_export_sink(
        destination, SinkWriting{[&writing](double share) { writing.on_share(share); }}));
  WrittenExport out;
  // A folder is written file by file; an archive writes its entries when it is finished.
  out.skipped = TRY(put_files(*sink, files, "", folder ? &writing : nullptr));
  out.path = TRY(sink->finish());
  out.skipped += sink->vanished();
  writing.reach(static_cast<std::uint32_t>(files.size()));
  return out;
}

}  // namespace vorn
