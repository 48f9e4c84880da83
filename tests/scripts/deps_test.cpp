// Every program the tests start comes from a package that `scripts/deps --tests` installs: one
// it names, one those need (Depends, Pre-Depends), or one every Debian system has (Essential).
// A program that only an earlier set-up left on this machine lets its tests pass here and fail,
// or quietly skip, on a fresh one; so does a package that is installed here but named nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/unicode_text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The programs the tests start, directly or through the scripts and CMake files that run them.
const char* const kPrograms[] = {
    // scripts/build and CTest: the build, the interface's build and its test runners.
    "cmake", "ctest", "cpack", "ninja", "c++", "cc", "pkg-config", "ccache", "node", "npm",
    // The real window and the menu entry: an X display (its keymap compiled by xkbcomp), a
    // private session bus, a window manager and the WebDriver.
    "xvfb-run", "Xvfb", "xauth", "xkbcomp", "dbus-run-session", "dbus-daemon", "openbox",
    "WebKitWebDriver",
    // The package and install tests, and the build and CPack making the package: its flags,
    // stripping, shared-library dependencies, documents and the checks of all that.
    "dpkg-deb", "dpkg-shlibdeps", "dpkg-buildflags", "dpkg-parsechangelog", "objdump", "objcopy",
    "readelf", "strip", "file", "man", "lintian", "desktop-file-validate", "appstreamcli",
    // The interface's browser tests.
    "chromium",
    // The launch and Java tests: small jars built and run, runtimes packed with tar.
    "java", "javac", "jar", "tar", "gzip",
    // The fixtures: the HTTPS certificate, the fake browser, update signatures, archive reads.
    "openssl", "curl", "minisign", "unzip",
    // Scripts the tests write run under sh.
    "sh"};

// node and npm may come from elsewhere than Debian's packages (scripts/deps accepts them so).
const std::set<std::string> kMayComeFromElsewhere = {"node", "npm"};

std::string output_of(const std::string& program, const std::vector<std::string>& args) {
  vorn::platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  auto out = vorn::platform::run_process(spec, std::chrono::minutes(2));
  EXPECT_TRUE(out.has_value()) << program << ": " << (out ? "" : out.error());
  return out ? out->out : "";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The program as the tests find it: through PATH, then every link it goes through, ending at
// the real file. Empty when it is not on PATH.
std::vector<fs::path> resolve(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  fs::path found;
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      found = candidate;
      break;
    }
  }
  if (found.empty()) return {};
  std::vector<fs::path> chain{found};
  std::error_code ec;
  for (int hops = 0; hops < 16 && fs::is_symlink(chain.back(), ec); ++hops) {
    const fs::path target = fs::read_symlink(chain.back(), ec);
    if (ec) break;
    chain.push_back(target.is_absolute() ? target : chain.back().parent_path() / target);
  }
  const fs::path real = fs::canonical(found, ec);
  if (!ec) chain.push_back(real);
  return chain;
}

// The spellings dpkg may know a path by: with /usr merged, dpkg's lists still say /bin/sh for
// what is /usr/bin/sh on disk.
std::vector<std::string> spellings(const fs::path& p) {
  std::vector<std::string> out{p.lexically_normal().string()};
  const std::string s = out.front();
  for (const char* top : {"/bin/", "/sbin/", "/lib/", "/lib64/"}) {
    if (s.starts_with(std::string("/usr") + top)) out.push_back(s.substr(4));
    if (s.starts_with(top)) out.push_back("/usr" + s);
  }
  return out;
}

// The packages that own each path, from one `dpkg -S` over all of them.
std::map<std::string, std::set<std::string>> owners_of(const std::set<std::string>& paths) {
  std::vector<std::string> args{"-S"};
  args.insert(args.end(), paths.begin(), paths.end());
  std::map<std::string, std::set<std::string>> out;
  // "pkg1:amd64, pkg2: /path"; diversions and misses come as other lines.
  for (const std::string& line : lines_of(output_of("dpkg", args))) {
    const size_t sep = line.find(": /");
    if (sep == std::string::npos || line.starts_with("diversion")) continue;
    const std::string path = line.substr(sep + 2);
    std::istringstream names(line.substr(0, sep));
    for (std::string name; std::getline(names, name, ',');) {
      name = vorn::core::trim_unicode_copy(name);
      out[path].insert(name.substr(0, name.find(':')));
    }
  }
  return out;
}

// The package names in a Depends-like field; of alternatives, the first one installed (by name
// or by a Provides), as apt would pick on a machine that has none of them.
std::vector<std::string> needed(const std::string& field, const std::set<std::string>& installed,
                                const std::map<std::string, std::set<std::string>>& provided) {
  std::vector<std::string> out;
  std::istringstream items(field);
  for (std::string item; std::getline(items, item, ',');) {
    std::istringstream alternatives(item);
    for (std::string alt; std::getline(alternatives, alt, '|');) {
      std::string name = vorn::core::trim_unicode_copy(alt.substr(0, alt.find('(')));
      name = name.substr(0, name.find(':'));
      if (installed.contains(name)) {
        out.push_back(name);
        break;
      }
      if (auto p = provided.find(name); p != provided.end()) {
        out.insert(out.end(), p->second.begin(), p->second.end());
        break;
      }
    }
  }
  return out;
}

// Every installed package the set-up brings: those scripts/deps names, the Essential ones, and
// what those depend on, transitively.
std::set<std::string> brought_by(const std::vector<std::string>& named) {
  struct Package {
    bool essential = false;
    std::string depends;
  };
  std::map<std::string, Package> installed;
  std::map<std::string, std::set<std::string>> provided;
  const std::string rows = output_of(
      "dpkg-query", {"-W", "-f",
                     "${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, "
                     "${Depends}\n"});
  for (const std::string& row : lines_of(rows)) {
    std::vector<std::string> f;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f.size() < 5 || !f[0].starts_with("ii")) continue;
    installed[f[1]] = {f[2] == "yes", f[4]};
    std::istringstream provides(f[3]);
    for (std::string p; std::getline(provides, p, ',');) {
      std::string name = vorn::core::trim_unicode_copy(p.substr(0, p.find('(')));
      if (!name.empty()) provided[name].insert(f[1]);
    }
  }
  std::set<std::string> names;
  for (const auto& [name, p] : installed) names.insert(name);

  std::set<std::string> brought;
  std::deque<std::string> todo(named.begin(), named.end());
  for (const auto& [name, p] : installed)
    if (p.essential) todo.push_back(name);
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    const auto p = installed.find(name);
    if (p == installed.end() || !brought.insert(name).second) continue;
    for (auto& dep : needed(p->second.depends, names, provided)) todo.push_back(dep);
  }
  return brought;
}

TEST(TestSetUp, EveryProgramTheTestsStartComesFromAPackageTheSetUpInstalls) {
  const std::vector<std::string> named =
      lines_of(output_of(VORN_SOURCE_DIR "/scripts/deps", {"--tests", "--list"}));
  ASSERT_FALSE(named.empty()) << "scripts/deps --tests --list named nothing";
  const std::set<std::string> brought = brought_by(named);

  std::map<std::string, std::vector<fs::path>> chains;
  std::set<std::string> asked;
  for (const char* program : kPrograms) {
    chains[program] = resolve(program);
    for (const auto& p : chains[program])
      for (auto& s : spellings(p)) asked.insert(s);
  }
  const auto owners = owners_of(asked);

  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const auto& chain = chains[program];
    if (chain.empty()) {
      ADD_FAILURE() << program << " is not on PATH: scripts/deps --tests does not install it";
      continue;
    }
    // The real file's package; a link of its own package (an alternative) only when the real
    // file is in none.
    std::set<std::string> from;
    for (auto p = chain.rbegin(); p != chain.rend() && from.empty(); ++p)
      for (auto& s : spellings(*p))
        if (auto o = owners.find(s); o != owners.end())
          from.insert(o->second.begin(), o->second.end());
    if (from.empty()) {
      EXPECT_TRUE(kMayComeFromElsewhere.contains(program))
          << chain.front() << " is in no package: only an earlier set-up put it on this machine";
      continue;
    }
    bool ok = false;
    for (auto& package : from) ok = ok || brought.contains(package);
    std::string list;
    for (auto& package : from) list += (list.empty() ? "" : ", ") + package;
    EXPECT_TRUE(ok) << chain.back() << " comes from " << list
                    << ", which neither scripts/deps nor scripts/test-packages.txt names or needs";
  }
}

}  // namespace
