// Per-user values (what the per-user registry holds elsewhere): section + name -> text in
// $XDG_CONFIG_HOME/de-radarede/user-values.json, rewritten whole through a temporary file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace vorn::platform {

namespace {

using nlohmann::json;

std::mutex store_mutex;

fs::path store_path() {
  return launcher_config_dir() / "user-values.json";
}

// Serialises changes between threads and between launchers sharing the folder.
class StoreLock {
 public:
  StoreLock() : guard_(store_mutex) {
    if (!detail::make_private_dir(launcher_config_dir())) return;
    fd_ = ::open((launcher_config_dir() / "user-values.lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~StoreLock() { detail::close_fd(fd_); }

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// A missing file is an empty store. An unreadable one is an error; one that does not parse is
// set aside (kept for a look) and counts as empty, so the store keeps working.
Result<json> load_store(bool set_aside_broken) {
  auto text = detail::read_small_file(store_path());
  if (!text) {
    if (errno == ENOENT) return json::object();
    return fail(last_io_error_text());
  }
  json doc = core::parse_json_or_discarded(*text);
  if (doc.is_object()) return doc;
  if (set_aside_broken) {
    fs::path aside = store_path();
    aside += ".broken";
    ::rename(store_path().c_str(), aside.c_str());
  }
  return json::object();
}

Result<void> save_store(const json& doc) {
  TRY(detail::make_private_dir(launcher_config_dir()));
  return core::write_private_file_atomic(
      store_path(), doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace

std::optional<std::string> user_value_get(std::string_view section, std::string_view name) {
  std::lock_guard<std::mutex> guard(store_mutex);
  auto doc = load_store(false);
  if (!doc) return std::nullopt;
  const json* s = core::json_object(*doc, section);
  if (!s) return std::nullopt;
  return core::json_opt_string(*s, name);
}

Result<void> user_value_set(std::string_view section, std::string_view name,
                            std::string_view value) {
  StoreLock lock;
  json doc = TRY(load_store(true));
  json& s = doc[std::string(section)];
  if (!s.is_object()) s = json::object();
  s[std::string(name)] = std::string(value);
  return save_store(doc);
}

Result<void> user_value_delete(std::string_view section, std::string_view name) {
  StoreLock lock;
  json doc = TRY(load_store(true));
  auto s = doc.find(std::string(section));
  if (s == doc.end() || !s->is_object() || !s->contains(std::string(name))) return {};
  s->erase(std::string(name));
  if (s->empty()) doc.erase(s);
  return save_store(doc);
}

}  // namespace vorn::platform
