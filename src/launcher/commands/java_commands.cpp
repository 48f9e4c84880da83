// The Java settings: vendors, the launcher's own runtimes, the computer's Javas, and
// installing, updating, removing and opening runtimes.
#include "launcher/base/file_copy.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/java/java_resolve.h"
#include "launcher/java/java_runtime.h"
#include "launcher/java/java_updates.h"
#include "launcher/java/java_vendors.h"

namespace vorn::cmd {

namespace {

// Returns an array even when the table is empty, so the window can loop over it without a null
// check.
Result<ordered_json> list_vendors(const Args&, Context&) {
  auto out = ordered_json::array();
  for (const auto& v : java_vendor_table()) out.push_back(to_json(v));
  return out;
}

// Unlike the vendor table, this listing can fail. The error is returned before the array is built,
// so the window never takes a failed read for an empty list.
Result<ordered_json> list_bundled(const Args&, Context&) {
  auto rows = TRY(list_launcher_runtimes());
  auto out = ordered_json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

Result<ordered_json> list_system(const Args& a, Context&) {
  auto scan = TRY(java_resolve_scan_system(a.boolean("refresh")));
  return to_json(scan);
}

Result<ordered_json> remove_bundled(const Args& a, Context&) {
  TRY(remove_launcher_runtime(a.trimmed("metaKey")));
  return ordered_json();
}

Result<ordered_json> open_bundled(const Args& a, Context&) {
  std::string key = a.trimmed("metaKey");
  // The key is parsed before it is joined to the runtimes folder. The order matters because
  // operator/ drops the left side when the right side is an absolute path.
  if (!parse_runtime_key(key)) return fail(std::string(kInvalidRuntimeKeyText));
  fs::path dir = TRY(java_runtimes_dir());
  fs::path folder = dir / key;
  std::error_code ec;
  // symlink_status looks at the entry itself and doesn't follow a link, so a link standing in the
  // folder's place is reported as missing. The overload with ec doesn't throw: an absent or
  // unreadable entry is simply not a directory.
  if (!fs::is_directory(fs::symlink_status(folder, ec)))
    return fail(std::string(kRuntimeFolderMissingText));
  TRY(open_in_explorer(folder));
  return ordered_json();
}

// Installs under a key the window already has. The key is both parsed, for the vendor and major
// version to fetch, and passed whole as target_key, so the installer knows which runtime is meant.
Result<ordered_json> install_runtime(const Args& a, Context& ctx) {
  std::string key = a.trimmed("metaKey");
  auto parsed = parse_runtime_key(key);
  if (!parsed) return fail(std::string(kInvalidRuntimeKeyText));
  RuntimeInstallOptions options;
  options.target_key = key;
  options.clear_console_after = true;
  auto client = java_http_client();
  // A key may parse without a vendor, and then "temurin" is used.
  TRY(install_launcher_runtime(ctx.app, client, parsed->vendor.value_or("temurin"), parsed->major,
                               options));
  return ordered_json();
}

// Installs by vendor and major version instead of by key, so target_key keeps its default. An
// unknown vendor is refused before the HTTP client is made.
Result<ordered_json> install_vendor(const Args& a, Context& ctx) {
  const std::string& vendor = a.str("vendor");
  if (!find_java_vendor(vendor)) return fail(std::string(kUnknownVendorText));
  RuntimeInstallOptions options;
  options.clear_console_after = true;
  auto client = java_http_client();
  TRY(install_launcher_runtime(ctx.app, client, vendor, a.u32("major"), options));
  return ordered_json();
}

Result<ordered_json> updates_check_now(const Args&, Context& ctx) {
  return to_json(java_updates_check_now(ctx.app));
}

}  // namespace

// These handlers are named functions, not lambdas, but must keep the same shape: Args and Context
// in, a Result out.
void register_java_commands() {
  register_command("java_list_vendors", list_vendors);
  register_command("java_list_bundled_runtimes", list_bundled);
  register_command("java_list_system_installations", list_system);
  register_command("java_remove_bundled_runtime", remove_bundled);
  register_command("java_open_bundled_runtime_folder", open_bundled);
  register_command("java_install_runtime", install_runtime);
  register_command("java_install_vendor", install_vendor);
  register_command("java_updates_check_now", updates_check_now);
}

}  // namespace vorn::cmd
