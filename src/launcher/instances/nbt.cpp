#include "launcher/instances/nbt.h"

#include <algorithm>
#include <unordered_set>

#include "core/file_lock.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 512;
// What the tags of one file may take in memory. A tag costs far more than its bytes in the
// file (a list of 10 MB of bytes would be a billion of them), so the reader counts as it goes.
constexpr std::size_t kMaxTagMemory = std::size_t{64} << 20;
// A server list holds names, addresses and icons: a few hundred KiB for hundreds of servers.
constexpr std::uintmax_t kMaxServersDatBytes = std::uintmax_t{8} << 20;

const std::string kTooManyTags = "NBT: тегов больше, чем лаунчер готов держать в памяти";

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  Result<NbtRoot> root() {
    const auto type = TRY(tag_type());
    if (type == NbtType::End) return fail("NBT: нет корневого тега");
    NbtRoot root;
    root.name = TRY(string());
    root.tag = TRY(payload(type, 0));
    if (pos_ != data_.size()) return fail("NBT: лишние байты после корневого тега");
    return root;
  }

 private:
  Result<std::uint64_t> unsigned_be(std::size_t n) {
    if (data_.size() - pos_ < n) return fail("NBT: данные обрываются");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
    return v;
  }
  Result<std::int64_t> signed_be(std::size_t n) {
    const std::uint64_t v = TRY(unsigned_be(n));
    const unsigned shift = static_cast<unsigned>(64 - 8 * n);
    return static_cast<std::int64_t>(v << shift) >> shift;
  }
  Result<NbtType> tag_type() {
    const auto t = TRY(unsigned_be(1));
    if (t > static_cast<std::uint64_t>(NbtType::LongArray))
      return fail("NBT: неизвестный тип тега " + std::to_string(t));
    return static_cast<NbtType>(t);
  }
  Result<std::size_t> length(std::size_t element_size) {
    const std::int64_t n = TRY(signed_be(4));
    if (n < 0) return fail("NBT: отрицательная длина");
    if (element_size && static_cast<std::uint64_t>(n) > (data_.size() - pos_) / element_size)
      return fail("NBT: данные обрываются");
    return static_cast<std::size_t>(n);
  }
  Result<std::string> string() {
    const auto n = TRY(unsigned_be(2));
    if (data_.size() - pos_ < n) return fail("NBT: данные обрываются");
    TRY(spend(n));
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Counts what the tags read so far hold in memory.
  Result<void> spend(std::size_t bytes) {
    if (bytes > kMaxTagMemory - spent_) return fail(kTooManyTags);
    spent_ += bytes;
    return {};
  }
  Result<void> spend_items(std::size_t count, std::size_t each) {
    if (count > (kMaxTagMemory - spent_) / each) return fail(kTooManyTags);
    spent_ += count * each;
    return {};
  }

  Result<NbtTag> payload(NbtType type, int depth) {
    if (depth > kMaxDepth) return fail("NBT: слишком глубокая вложенность");
    NbtTag tag;
    tag.type = type;
    switch (type) {
      case NbtType::End:
        return fail("NBT: тег End не на своём месте");
      case NbtType::Byte:
        tag.number = TRY(signed_be(1));
        break;
      case NbtType::Short:
        tag.number = TRY(signed_be(2));
        break;
      case NbtType::Int:
      case NbtType::Float:
        tag.number = TRY(signed_be(4));
        break;
      case NbtType::Long:
      case NbtType::Double:
        tag.number = TRY(signed_be(8));
        break;
      case NbtType::ByteArray: {
        const std::size_t n = TRY(length(1));
        TRY(spend(n));
        tag.bytes = std::string(data_.substr(pos_, n));
        pos_ += n;
        break;
      }
      case NbtType::String:
        tag.bytes = TRY(string());
        break;
      case NbtType::List: {
        tag.list_type = TRY(tag_type());
        const std::size_t n = TRY(length(1));
        if (n > 0 && tag.list_type == NbtType::End) return fail("NBT: список тегов End");
        TRY(spend_items(n, sizeof(NbtTag)));
        tag.items.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
          tag.items.push_back(TRY(payload(tag.list_type, depth + 1)));
        break;
      }
      case NbtType::Compound:
        for (;;) {
          const auto member = TRY(tag_type());
          if (member == NbtType::End) break;
          std::string name = TRY(string());
          TRY(spend(sizeof(std::pair<std::string, NbtTag>)));
          tag.members.emplace_back(std::move(name), TRY(payload(member, depth + 1)));
        }
        break;
      case NbtType::IntArray:
      case NbtType::LongArray: {
        const std::size_t width = type == NbtType::IntArray ? 4 : 8;
        const std::size_t n = TRY(length(width));
        TRY(spend_items(n, sizeof(std::int64_t)));
        tag.numbers.reserve(n);
        for (std::size_t i = 0; i < n; ++i) tag.numbers.push_back(TRY(signed_be(width)));
        break;
      }
    }
    return tag;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t spent_ = 0;
};

class Writer {
 public:
  Result<std::string> root(const NbtRoot& r) {
    put(static_cast<std::uint64_t>(r.tag.type), 1);
    TRY(string(r.name));
    TRY(payload(r.tag));
    return std::move(out_);
  }

 private:
  void put(std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) out_ += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  Result<void> string(std::string_view s) {
    if (s.size() > 0xffff) return fail("NBT: строка длиннее 65535 байт");
    put(s.size(), 2);
    out_ += s;
    return {};
  }
  Result<void> payload(const NbtTag& tag) {
    const auto u = static_cast<std::uint64_t>(tag.number);
    switch (tag.type) {
      case NbtType::End:
        break;
      case NbtType::Byte:
        put(u, 1);
        break;
      case NbtType::Short:
        put(u, 2);
        break;
      case NbtType::Int:
      case NbtType::Float:
        put(u, 4);
        break;
      case NbtType::Long:
      case NbtType::Double:
        put(u, 8);
        break;
      case NbtType::ByteArray:
        put(tag.bytes.size(), 4);
        out_ += tag.bytes;
        break;
      case NbtType::String:
        TRY(string(tag.bytes));
        break;
      case NbtType::List:
        put(static_cast<std::uint64_t>(tag.list_type), 1);
        put(tag.items.size(), 4);
        // Items are written without their type: one of another type would make the rest
        // unreadable.
        for (const auto& item : tag.items) {
          if (item.type != tag.list_type) return fail("NBT: в списке тег не того типа");
          TRY(payload(item));
        }
        break;
      case NbtType::Compound:
        for (const auto& [name, member] : tag.members) {
          put(static_cast<std::uint64_t>(member.type), 1);
          TRY(string(name));
          TRY(payload(member));
        }
        put(0, 1);
        break;
      case NbtType::IntArray:
      case NbtType::LongArray: {
        const std::size_t width = tag.type == NbtType::IntArray ? 4 : 8;
        put(tag.numbers.size(), 4);
        for (std::int64_t n : tag.numbers) put(static_cast<std::uint64_t>(n), width);
        break;
      }
    }
    return {};
  }

  std::string out_;
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Decodes one UTF-8-shaped sequence at i (up to `max` bytes long, overlong forms allowed as
// modified UTF-8 writes NUL); U+FFFD for a broken one.
char32_t decode_at(std::string_view s, std::size_t& i, std::size_t max) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c >= 0xc0 && c < 0xe0) {
    n = 1, cp = c & 0x1f;
  } else if (c >= 0xe0 && c < 0xf0) {
    n = 2, cp = c & 0x0f;
  } else if (c >= 0xf0 && c < 0xf8 && max >= 4) {
    n = 3, cp = c & 0x07;
  } else {
    ++i;
    return U'\uFFFD';
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
      ++i;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  }
  i += n + 1;
  return cp;
}

fs::path servers_path(const fs::path& game_dir) {
  return game_dir / "servers.dat";
}

bool is_string_tag(const NbtTag* tag) {
  return tag && tag->type == NbtType::String;
}

// The file's bytes, none when it is missing or unreadable; an error when it is too big to be
// a server list the launcher should hold.
Result<std::optional<std::string>> read_server_list_file(const fs::path& path) {
  const std::string too_big = "Файл servers.dat больше " +
                              std::to_string(kMaxServersDatBytes >> 20) +
                              " МиБ — такой список серверов лаунчер не трогает";
  std::error_code ec;
  if (const std::uintmax_t size = fs::file_size(path, ec); !ec && size > kMaxServersDatBytes)
    return fail(too_big);
  auto bytes = core::read_file(path);
  if (!bytes) return std::optional<std::string>();
  if (bytes->size() > kMaxServersDatBytes) return fail(too_big);
  return std::optional<std::string>(std::move(*bytes));
}

// A server list read for a change: its root and the bytes it had.
struct ServerList {
  NbtRoot root;
  std::optional<std::string> old;  // none for a missing or empty file
  NbtTag& servers() { return *root.tag.find("servers"); }
};

// None when the file must be left as it is (it is not NBT, or its root is no compound); an
// error when it holds a list the launcher cannot add a server to.
Result<std::optional<ServerList>> open_server_list(const fs::path& game_dir) {
  ServerList list;
  list.root.tag.type = NbtType::Compound;
  auto bytes = TRY(read_server_list_file(servers_path(game_dir)));
  if (bytes && !bytes->empty()) {
    auto parsed = parse_nbt(*bytes);
    // A list the launcher cannot read is the player's: it is never replaced.
    if (!parsed || parsed->tag.type != NbtType::Compound) return std::optional<ServerList>();
    list.root = std::move(*parsed);
    list.old = std::move(*bytes);
  }
  list.root.name.clear();
  NbtTag* servers = list.root.tag.find("servers");
  if (!servers) {
    list.root.tag.members.emplace_back("servers", NbtTag{});
    servers = &list.root.tag.members.back().second;
  }
  if (servers->type != NbtType::List) {
    *servers = NbtTag{};
    servers->type = NbtType::List;
  }
  if (servers->items.empty()) servers->list_type = NbtType::Compound;
  if (servers->list_type != NbtType::Compound)
    return fail("В servers.dat список серверов хранит не записи серверов — лаунчер его не трогает");
  return std::optional<ServerList>(std::move(list));
}

std::optional<std::string> server_key(const NbtTag& server) {
  if (server.type != NbtType::Compound) return std::nullopt;
  const NbtTag* ip = server.find("ip");
  if (!is_string_tag(ip)) return std::nullopt;
  return server_address_key(mutf8_to_utf8(ip->bytes));
}

NbtTag server_entry(std::string_view name_text, const std::string& address) {
  std::string name(name_text);
  if (name.empty()) name = address;
  NbtTag entry;
  entry.type = NbtType::Compound;
  entry.members.emplace_back("name", nbt_string(name));
  entry.members.emplace_back("ip", nbt_string(address));
  return entry;
}

// The server (a trimmed, non-empty address; a trimmed name) made visible where it is listed, else
// put first; false when it was listed and visible already.
bool add_or_show_server(NbtTag& servers, std::string_view name, const std::string& address) {
  const std::string key = server_address_key(address);
  bool matched = false, changed = false;
  for (auto& server : servers.items) {
    if (server_key(server) != key) continue;
    matched = true;
    std::erase_if(server.members, [&](const auto& m) {
      if (m.first != "hidden") return false;
      if (!(m.second.type == NbtType::Byte && m.second.number == 0)) changed = true;
      return true;
    });
  }
  if (matched) return changed;
  servers.items.insert(servers.items.begin(), server_entry(name, address));
  return true;
}

// The list's load-change-save is one turn of its record key: launches and transfers in this
// launcher and in others add their servers one after another.
Result<core::KeyLock> hold_server_list(const fs::path& game_dir) {
  return core::lock_record(servers_path(game_dir));
}

// The new list through a temporary file of this writer's own (created afresh, so a link in its
// place is never written through; the rename replaces a link at the list's name), the bytes it
// replaces kept in servers.dat_old.
Result<void> save_server_list(const fs::path& game_dir, const ServerList& list) {
  const std::string bytes = TRY(write_nbt(list.root));
  std::error_code ec;
  fs::create_directories(game_dir, ec);
  if (ec) return fail(io_error_text(ec));
  if (list.old)
    best_effort(core::write_file_atomic(game_dir / "servers.dat_old", *list.old),
                "servers.dat_old");
  TRY(core::write_file_atomic(servers_path(game_dir), bytes));
  // What earlier builds left under their one shared temporary name (a link there goes, not
  // what it leads to).
  fs::remove(game_dir / "servers.dat.tmp", ec);
  return {};
}

}  // namespace

NbtTag* NbtTag::find(std::string_view name) {
  for (auto& [n, tag] : members)
    if (n == name) return &tag;
  return nullptr;
}

const NbtTag* NbtTag::find(std::string_view name) const {
  for (const auto& [n, tag] : members)
    if (n == name) return &tag;
  return nullptr;
}

Result<NbtRoot> parse_nbt(std::string_view bytes) {
  return Reader(bytes).root();
}

Result<std::string> write_nbt(const NbtRoot& root) {
  return Writer().root(root);
}

std::string mutf8_to_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = decode_at(s, i, 3);
    // A high surrogate followed by a low one is one supplementary character.
    if (c >= 0xd800 && c <= 0xdbff && i < s.size()) {
      std::size_t j = i;
      const char32_t low = decode_at(s, j, 3);
      if (low >= 0xdc00 && low <= 0xdfff) {
        i = j;
        append_utf8(out, 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
        continue;
      }
    }
    append_utf8(out, (c >= 0xd800 && c <= 0xdfff) ? U'\uFFFD' : c);
  }
  return out;
}

std::string utf8_to_mutf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = decode_at(s, i, 4);
    if (c == 0) {
      out += "\xc0\x80";
    } else if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      append_utf8(out, 0xd800 + (v >> 10));
      append_utf8(out, 0xdc00 + (v & 0x3ff));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

NbtTag nbt_string(std::string_view utf8) {
  NbtTag tag;
  tag.type = NbtType::String;
  tag.bytes = utf8_to_mutf8(utf8);
  return tag;
}

std::vector<ServerListEntry> read_servers_dat(const fs::path& game_dir) {
  std::vector<ServerListEntry> out;
  auto bytes = read_server_list_file(servers_path(game_dir));
  if (!bytes || !*bytes) return out;
  auto root = parse_nbt(**bytes);
  if (!root || root->tag.type != NbtType::Compound) return out;
  const NbtTag* servers = root->tag.find("servers");
  if (!servers || servers->type != NbtType::List) return out;
  for (const auto& server : servers->items) {
    if (server.type != NbtType::Compound) continue;
    const NbtTag* ip = server.find("ip");
    if (!is_string_tag(ip)) continue;
    const NbtTag* name = server.find("name");
    ServerListEntry e;
    e.ip = mutf8_to_utf8(ip->bytes);
    e.name = is_string_tag(name) ? mutf8_to_utf8(name->bytes) : e.ip;
    out.push_back(std::move(e));
  }
  return out;
}

std::string server_address_key(std::string_view address) {
  const std::string text = core::ascii_lower(core::trim_unicode_copy(address));
  std::string host = text, port = "25565";
  if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    const std::string_view before = std::string_view(text).substr(0, colon);
    std::string_view after = std::string_view(text).substr(colon + 1);
    std::string_view digits = after.starts_with('+') ? after.substr(1) : after;
    bool is_port = !digits.empty() && before.find(':') == std::string_view::npos;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || value > 65535) {
        is_port = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (is_port && value <= 65535) {
      host = std::string(before);
      port = std::string(after);
    }
  }
  while (host.ends_with('.')) host.pop_back();
  return host + ":" + port;
}

Result<bool> write_servers_dat(const fs::path& game_dir, std::string_view name_text,
                               std::string_view address_text) {
  const std::string address(address_text);
  if (address.empty()) return false;
  const core::KeyLock held = TRY(hold_server_list(game_dir));
  auto list = TRY(open_server_list(game_dir));
  if (!list) return false;
  if (!add_or_show_server(list->servers(), name_text, address)) return false;
  TRY(save_server_list(game_dir, *list));
  return true;
}

std::vector<ServerListEntry> merge_server_lists(const fs::path& source, const fs::path& target) {
  std::unordered_set<std::string> keys;
  for (const auto& e : read_servers_dat(target)) keys.insert(server_address_key(e.ip));
  std::vector<ServerListEntry> out;
  for (auto& e : read_servers_dat(source))
    if (!keys.contains(server_address_key(e.ip))) out.push_back(std::move(e));
  return out;
}

Result<std::uint32_t> merge_servers_dat(const fs::path& source, const fs::path& target) {
  std::vector<ServerListEntry> incoming = read_servers_dat(source);
  std::erase_if(incoming, [](const auto& e) { return core::trim_unicode(e.ip).empty(); });
  if (incoming.empty()) return 0;
  const core::KeyLock held = TRY(hold_server_list(target));
  auto list = TRY(open_server_list(target));
  if (!list) return 0;
  NbtTag& servers = list->servers();
  std::unordered_set<std::string> known;
  for (const auto& server : servers.items)
    if (auto key = server_key(server)) known.insert(std::move(*key));
  // Taken from the last so that, of one address listed twice, the later entry is kept, as
  // adding them one by one at the front would; then all go in front at once, in order.
  std::vector<NbtTag> added;
  for (auto it = incoming.rbegin(); it != incoming.rend(); ++it) {
    const std::string address = core::trim_unicode_copy(it->ip);
    if (!known.insert(server_address_key(address)).second) continue;
    added.push_back(server_entry(core::trim_unicode_copy(it->name), address));
  }
  if (added.empty()) return 0;
  std::ranges::reverse(added);
  servers.items.insert(servers.items.begin(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
  TRY(save_server_list(target, *list));
  return static_cast<std::uint32_t>(added.size());
}

}  // namespace vorn
