#pragma once
// The game's server list, servers.dat: uncompressed NBT (big-endian tags) with a root compound
// holding the list "servers" of compounds ("name", "ip", optionally "hidden", and whatever else
// the game keeps). A tag read and written again keeps its type, value and place; strings stay
// as the game wrote them (Java's modified UTF-8) unless the launcher sets them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vorn {

// --- The tag codec ---------------------------------------------------------------------------

enum class NbtType : std::uint8_t {
  End = 0,
  Byte,
  Short,
  Int,
  Long,
  Float,
  Double,
  ByteArray,
  String,
  List,
  Compound,
  IntArray,
  LongArray,
};

struct NbtTag {
  NbtType type = NbtType::End;
  std::int64_t number = 0;            // Byte..Long; Float and Double as their raw bits
  std::string bytes;                  // String (modified UTF-8 as stored), ByteArray
  std::vector<std::int64_t> numbers;  // IntArray, LongArray
  NbtType list_type = NbtType::End;   // List
  std::vector<NbtTag> items;          // List
  std::vector<std::pair<std::string, NbtTag>> members;  // Compound, names as stored

  // The member of a compound by its (ASCII) name, or null.
  NbtTag* find(std::string_view name);
  const NbtTag* find(std::string_view name) const;
};

struct NbtRoot {
  std::string name;  // as stored
  NbtTag tag;
};

// One named root tag filling the whole input; the reader's text for anything malformed
// (truncated data, negative lengths, unknown tag types, nesting deeper than 512) and for tags
// that would take more than 64 MiB in memory.
Result<NbtRoot> parse_nbt(std::string_view bytes);
// The root written back; fails for a string longer than 65,535 bytes and for a list item whose
// type is not the list's.
Result<std::string> write_nbt(const NbtRoot& root);

// Modified UTF-8 to UTF-8 (NUL from C0 80, supplementary characters from surrogate pairs) and
// back.
std::string mutf8_to_utf8(std::string_view mutf8);
std::string utf8_to_mutf8(std::string_view utf8);
NbtTag nbt_string(std::string_view utf8);

// --- The server list -------------------------------------------------------------------------

struct ServerListEntry {
  std::string name;
  std::string ip;
};

// The servers in file order (hidden ones too); empty for a missing or unreadable file and for
// one over 8 MiB.
std::vector<ServerListEntry> read_servers_dat(const std::filesystem::path& game_dir);
// Adds the server at the front, or makes a hidden one visible again, holding the list's record
// key from the read to the rename: true when the file was written (previous bytes kept in
// servers.dat_old, new ones through a temporary file of the writer's own), false
// when nothing changed, the address is empty or the file is not NBT (then left as it is). The
// name and the address come trimmed; an empty name stands for the address. A
// file over 8 MiB, or one whose "servers" holds something other than compounds, is refused
// with its text and left as it is.
Result<bool> write_servers_dat(const std::filesystem::path& game_dir, std::string_view name,
                               std::string_view address);
// "host:port" with the host in lower case without trailing dots and 25565 as the default port.
std::string server_address_key(std::string_view address);
// The source's servers the target lacks, in the source's order.
std::vector<ServerListEntry> merge_server_lists(const std::filesystem::path& source_game_dir,
                                                const std::filesystem::path& target_game_dir);
// Adds them to the target (they end up first, in the source's order) in one write, with the
// refusals of write_servers_dat; the number added.
Result<std::uint32_t> merge_servers_dat(const std::filesystem::path& source_game_dir,
                                        const std::filesystem::path& target_game_dir);

}  // namespace vorn
