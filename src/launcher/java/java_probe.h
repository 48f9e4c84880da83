#pragma once
// Asking a Java what it is: the major version its "-version" banner names and whether it is a
// 64-bit x86 one. Each answer costs starting a JVM, so what an executable said is kept per path,
// size and modification time, in memory and in the launcher's Java cache file; an unchanged
// Java is asked once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace vorn {

namespace fs = std::filesystem;

// The major of a "-version" banner ("1.8.0_392" -> 8, "17.0.15" -> 17, "25-ea" -> 25).
std::optional<std::uint32_t> parse_java_version_major(std::string_view output);
// Runs the executable with "-version" (killed after a time limit); the major from its error
// output, else its standard output. Always runs it.
std::optional<std::uint32_t> java_version_output(const fs::path& executable);
// A 64-bit x86 Java: the ELF header of the executable, else what the JVM says of itself.
bool java_is_64bit(const fs::path& executable);

struct JavaProbe {
  std::uint32_t major = 0;
  std::optional<bool> bits64;  // asked only by callers that need it
};

// The remembered answer while the executable (symbolic links followed) keeps its size and
// modification time; else it is asked again. A Java that names no version is never remembered.
std::optional<JavaProbe> probe_java(const fs::path& executable, bool with_word_size);

// Reads the Java cache file (an empty object when missing or unreadable), lets `edit` change it
// and writes it back atomically; every writer of the file goes through here.
Result<void> update_java_cache_file(const std::function<void(nlohmann::ordered_json&)>& edit);

// Test seam: forgets the answers held in memory (the cache file is read again).
void java_probe_forget_for_tests();

}  // namespace vorn
