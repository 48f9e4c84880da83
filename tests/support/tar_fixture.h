#pragma once
// tar.gz archives written entry by entry with libarchive, so tests can make what no packer
// would: names that climb out, links, devices.
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::test {

struct TarEntry {
  std::string name;
  char kind = 'f';   // f file, d folder, l symlink, h hard link, p fifo, c character device
  std::string data;  // file content, or the link target
  unsigned perm = 0644;
};

// Writes the entries, in order, as a gzip-compressed tar; a failure is a test failure.
void write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries);

}  // namespace vorn::test
