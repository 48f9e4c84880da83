#pragma once
// The "vorn-img" scheme: PNG and JPEG files inside an instance's game folder, up to 32 MiB,
// for the interface's screenshots and world icons. Every refusal is the same empty 404.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

struct LocalImageResponse {
  int status;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr std::uint64_t kLocalImageMaxBytes = 33'554'432;

// request_path: the URI path as received (percent-encoded, a query may follow).
LocalImageResponse serve_local_image(std::string_view request_path);

// Test seam: called with the file's path once the request is read, before the file is opened,
// so that a test can put something else at that name.
void set_local_image_open_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);

}  // namespace vorn
