/*
 * Drives the minisign command-line tool to make a key pair and sign bytes, and edits signature
 * text. The constructor must finish first, since signing reads the secret key it leaves in the
 * folder. Text returned by a signing call can then go through the two free functions at the end,
 * which each swap one line and keep the rest.
 */
#include "support/minisign_keys.h"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

#include "core/base64.h"
#include "launcher/app/minisign.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace vorn::test {
namespace {

// A run that cannot start, takes over 20 seconds or exits non-zero ends in the same
// std::runtime_error, so callers go straight on to read the output files.
void run_minisign(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "minisign";
  spec.args = std::move(args);
  auto out = platform::run_process(spec, std::chrono::seconds(20));
  if (!out) throw std::runtime_error("minisign: " + out.error());
  if (out->exit_code != 0) throw std::runtime_error("minisign: " + out->err + out->out);
}

}  // namespace

MinisignKeys::MinisignKeys(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  // -W: no password, so signing asks nothing.
  run_minisign(
      {"-G", "-W", "-f", "-p", (dir_ / "k.pub").string(), "-s", (dir_ / "k.sec").string()});
  public_file_ = read_text(dir_ / "k.pub");
}

std::string MinisignKeys::public_key_base64() const {
  return base64_encode(public_file_);
}

std::string MinisignKeys::sign(std::string_view bytes, std::string_view trusted_comment,
                               bool legacy) const {
  // Shared by all key pairs in the process, so each call gets its own message and signature files,
  // such as m1 and m1.minisig.
  static std::atomic<int> counter{0};
  const auto n = std::to_string(++counter);
  const auto file = write_text(dir_ / ("m" + n), bytes);
  const auto sig = dir_ / ("m" + n + ".minisig");
  std::vector<std::string> args = {"-S",         "-s",          (dir_ / "k.sec").string(),
                                   "-m",         file.string(), "-x",
                                   sig.string(), "-t",          std::string(trusted_comment)};
  if (legacy) args.push_back("-l");
  run_minisign(std::move(args));
  return read_text(sig);
}

std::string base64_encode(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  // The macro's length includes the terminating zero: 3 bytes give 5, cut to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string forge_trusted_comment(std::string minisig, std::string_view comment) {
  // The leading newline keeps the search off the first line, where "untrusted comment: " contains
  // the same words; the +1 steps past it.
  const auto at = minisig.find("\ntrusted comment: ") + 1;
  const auto end = minisig.find('\n', at);
  return minisig.replace(at, end - at, "trusted comment: " + std::string(comment));
}

std::string patch_signature_bytes(std::string minisig,
                                  const std::function<void(std::string&)>& change) {
  const auto start = minisig.find('\n') + 1;
  const auto end = minisig.find('\n', start);
  auto raw = core::base64_decode_strict(minisig.substr(start, end - start));
  if (!raw) throw std::runtime_error("not a minisign signature");
  change(*raw);
  return minisig.replace(start, end - start, base64_encode(*raw));
}

}  // namespace vorn::test
