#pragma once
// What the packaging tests share: running a tool, the Debian package the test fixture built, and
// reading the launcher's icons from an installed tree.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorn::test::packaging {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;    // the exit code, or -1 when the program did not run or was killed
  std::string out;  // standard output and standard error, in that order
};
// Runs a program found on PATH and waits for it.
Outcome run(const std::vector<std::string>& argv);

// The .deb that the fixture test built into VORN_PACKAGE_DIR; empty when there is none.
fs::path built_package();

// One control field of a package ("Depends", ...); empty when it has none.
std::string control_field(const fs::path& deb, const std::string& field);

// Every regular file below `root`, as paths relative to it.
std::set<fs::path> files_below(const fs::path& root);

// A PNG's width and height from its header; {0, 0} when the file is not a PNG.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
Size png_size(const fs::path& file);

// One picture as non-premultiplied ARGB, one 32-bit value a pixel, rows top to bottom: the form
// of both the window's _NET_WM_ICON and the tray's IconPixmap.
struct Argb {
  int width = 0, height = 0;
  std::vector<unsigned> pixels;
  bool operator==(const Argb&) const = default;
};
// The PNG decoded; empty when it does not read.
Argb read_png_argb(const fs::path& file);

// A process's mapped top-level window on the X display: its WM_CLASS and its _NET_WM_ICON
// pictures by width. Nothing while the process has none (or there is no display).
struct X11Window {
  std::string res_name, res_class;
  std::map<int, Argb> icons;
};
std::optional<X11Window> x11_window_of(pid_t pid);

}  // namespace vorn::test::packaging
