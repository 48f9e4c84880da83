/*
 * Compresses a file to gzip on disk and expands gzip held in memory, both through zlib with 64 KiB
 * output pieces. Compression streams: it reads the source, writes to a ".part" file beside the
 * target and commits it under the final name only after the last piece is written. Expansion takes
 * a whole buffer, accepts several gzip members in a row and returns their contents joined. In
 * both, a local guard ends the zlib stream on every return after initialisation.
 */
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "core/archive.h"
#include "core/archive_tree.h"
#include "core/fs_util.h"

namespace vorn::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string gzip_error(const z_stream& zs, int code) {
  const char* msg = zs.msg ? zs.msg : zError(code);
  return "Повреждённые данные gzip: " + std::string(msg ? msg : "неизвестная ошибка");
}

}  // namespace

Result<void> gzip_file(const fs::path& source, const fs::path& dest) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(last_io_error_text());
  struct InClose {
    int fd;
    ~InClose() { ::close(fd); }
  } in_close{in};

  fs::path part = dest;
  part += ".part";
  detail::OutFile out = TRY(detail::OutFile::create(part));

  z_stream zs{};
  // 15 selects the largest window, 32 KiB; the added 16 asks for a gzip header and trailer instead
  // of zlib's own.
  if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail(io_error_text(ENOMEM));
  struct Ender {
    z_stream* zs;
    ~Ender() { deflateEnd(zs); }
  } ender{&zs};
  // No name, time 0 and the "unknown" system byte: the same bytes on every machine.
  gz_header header{};
  // zlib keeps a pointer to this header and reads it when deflate first writes output, so it must
  // live through the loop.
  header.os = 255;
  if (deflateSetHeader(&zs, &header) != Z_OK) return fail(io_error_text(ENOMEM));

  auto ibuf = std::make_unique<unsigned char[]>(kChunk);
  auto obuf = std::make_unique<unsigned char[]>(kChunk);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    ssize_t n = read_some(in, ibuf.get(), kChunk);
    if (n < 0) return fail(last_io_error_text());
    // End of file still makes one round, with no input and Z_FINISH: it drains what zlib holds and
    // writes the trailer, also for an empty source.
    if (n == 0) flush = Z_FINISH;
    zs.next_in = ibuf.get();
    zs.avail_in = static_cast<uInt>(n);
    // A full output buffer may mean that more is waiting, so the same input is continued; a partly
    // filled one means it is used up.
    do {
      zs.next_out = obuf.get();
      zs.avail_out = kChunk;
      deflate(&zs, flush);
      std::size_t have = kChunk - zs.avail_out;
      TRY(out.write(std::string_view(reinterpret_cast<const char*>(obuf.get()), have)));
    } while (zs.avail_out == 0);
  }
  return out.commit_as(dest);
}

Result<std::string> gunzip_bytes(std::string_view gz) {
  if (gz.empty()) return fail("Данные gzip оборваны");
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail(io_error_text(ENOMEM));
  struct Ender {
    z_stream* zs;
    ~Ender() { inflateEnd(zs); }
  } ender{&zs};

  std::string out;
  auto obuf = std::make_unique<char[]>(kChunk);
  std::size_t pos = 0;
  bool member_done = false;
  while (true) {
    if (zs.avail_in == 0 && pos < gz.size()) {
      // avail_in is 32-bit; feed large inputs in slices.
      std::size_t slice = std::min<std::size_t>(gz.size() - pos, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + pos));
      zs.avail_in = static_cast<uInt>(slice);
      pos += slice;
    }
    zs.next_out = reinterpret_cast<Bytef*>(obuf.get());
    zs.avail_out = kChunk;
    int r = inflate(&zs, Z_NO_FLUSH);
    out.append(obuf.get(), kChunk - zs.avail_out);
    if (r == Z_STREAM_END) {
      member_done = true;
      // Unused input is what zlib left of the slice plus what was not fed yet. If a 100-byte input
      // has a member ending at 80, left is 20 and the next member must start at offset 80.
      std::size_t left = zs.avail_in + (gz.size() - pos);
      if (left == 0) break;
      // Concatenated members are one stream to gzip(1); anything else after the end is not.
      std::size_t at = gz.size() - left;
      if (left < 2 || static_cast<unsigned char>(gz[at]) != 0x1f ||
          static_cast<unsigned char>(gz[at + 1]) != 0x8b)
        return fail("Повреждённые данные gzip: лишние данные после конца");
      // The reset keeps next_in and avail_in, so the next member goes on from the same slice.
      inflateReset(&zs);
      member_done = false;
      continue;
    }
    // No progress and no input left: the member was cut short, which member_done still being false
    // reports below.
    if (r == Z_BUF_ERROR && zs.avail_in == 0 && pos >= gz.size()) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return fail(gzip_error(zs, r));
  }
  if (!member_done) return fail("Данные gzip оборваны");
  return out;
}

}  // namespace vorn::core
