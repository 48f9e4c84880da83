#pragma once
// Small Java runtimes and vendor answers for the Java tests: runtime folders whose bin/java is
// a two-line script handing over to one of the machine's real Javas, tar.gz packages of them,
// and the recorded vendor answers under tests/fixtures/java.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "core/hash.h"
#include "support/temp_home.h"

namespace vorn::test::java {

namespace fs = std::filesystem;

inline const fs::path kJava17Home = "/usr/lib/jvm/java-17-openjdk-amd64";
inline const fs::path kJava25Home = "/usr/lib/jvm/temurin-25-jdk-amd64";
inline fs::path real_java17() {
  return kJava17Home / "bin/java";
}
// A Java newer than 17: the machine's Temurin 25 where there is one, else (Debian 12 ships only
// 17) a stand-in home whose bin/java reports itself as 25 and runs everything on Java 17.
inline fs::path java25_home() {
  if (fs::exists(kJava25Home / "bin/java")) return kJava25Home;
  static const fs::path fake = [] {
    const fs::path home = fs::temp_directory_path() / ("vorn-java25-" + std::to_string(::getpid()));
    fs::create_directories(home / "bin");
    std::ofstream(home / "bin/java")
        << "#!/bin/sh\n"
           "for a in \"$@\"; do\n"
           "  case \"$a\" in -XshowSettings*) echo '    sun.arch.data.model = 64' >&2 ;; esac\n"
           "done\n"
           "for a in \"$@\"; do\n"
           "  if [ \"$a\" = -version ]; then\n"
           "    echo 'openjdk version \"25.0.1\" 2025-10-21 LTS' >&2\n"
           "    echo 'OpenJDK Runtime Environment Temurin-25.0.1+8 (build 25.0.1+8-LTS)' >&2\n"
           "    echo 'OpenJDK 64-Bit Server VM Temurin-25.0.1+8 (build 25.0.1+8-LTS, mixed mode)' "
           ">&2\n"
           "    exit 0\n"
           "  fi\n"
           "done\n"
           "exec "
        << (kJava17Home / "bin/java").string() << " \"$@\"\n";
    fs::permissions(home / "bin/java", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    std::ofstream(home / "release") << "JAVA_VERSION=\"25.0.1\"\n";
    return home;
  }();
  return fake;
}
inline bool machine_has_java25() {
  return java25_home() == kJava25Home;
}
inline fs::path real_java25() {
  return java25_home() / "bin/java";
}

// bin/java as a script that runs the real Java; `count_file`, when given, gets a line per run.
inline void make_wrapper_runtime(const fs::path& dir, const fs::path& real_java,
                                 std::optional<std::string> release_version = std::nullopt,
                                 std::optional<fs::path> count_file = std::nullopt) {
  std::string script = "#!/bin/sh\n";
  if (count_file) script += "echo run >> '" + count_file->string() + "'\n";
  script += "exec '" + real_java.string() + "' \"$@\"\n";
  fs::path exe = dir / "bin/java";
  write_text(exe, script);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  if (release_version)
    write_text(dir / "release",
               "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + *release_version + "\"\n");
}

// tar.gz of parent/top (top folder kept, as vendors pack it).
inline fs::path make_tar_gz(const fs::path& parent, const std::string& top, const fs::path& out) {
  std::string cmd = "tar -czf '" + out.string() + "' -C '" + parent.string() + "' '" + top + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return out;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline nlohmann::json load_fixture(const std::string& name) {
  return nlohmann::json::parse(slurp(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/java" / name));
}

inline std::string sha256_of(const std::string& bytes) {
  return core::hash_hex(core::HashKind::Sha256, bytes);
}
inline std::string sha1_of(const std::string& bytes) {
  return core::hash_hex(core::HashKind::Sha1, bytes);
}

// Lines in a count file (how many times a wrapper ran).
inline int run_count(const fs::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace vorn::test::java
