// The launcher's window as the X server holds it: found by the _NET_WM_PID that GTK puts on it,
// with its WM_CLASS and its _NET_WM_ICON. Kept apart because Xlib's macros clash with other
// headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "packaging/packaging.h"

namespace vorn::test::packaging {
namespace {

// The top-level window of a process, found by the _NET_WM_PID that GTK puts on it.
std::optional<Window> window_of(Display* display, pid_t pid) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) return {};
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &rest, &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid) {
      XWindowAttributes attrs{};
      if (XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable)
        found = children[i];
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// _NET_WM_ICON: width, height and that many pixels, again and again (32-bit values that Xlib
// hands over as longs).
std::map<int, Argb> window_icons(Display* display, Window window) {
  const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, rest = 0;
  unsigned char* data = nullptr;
  std::map<int, Argb> out;
  if (XGetWindowProperty(display, window, net_wm_icon, 0, 1 << 24, False, XA_CARDINAL, &type,
                         &format, &items, &rest, &data) != Success ||
      !data)
    return out;
  const long* v = reinterpret_cast<const long*>(data);
  for (unsigned long i = 0; i + 2 <= items;) {
    Argb icon;
    icon.width = static_cast<int>(v[i]);
    icon.height = static_cast<int>(v[i + 1]);
    i += 2;
    const unsigned long count = static_cast<unsigned long>(icon.width) * icon.height;
    if (i + count > items) break;
    for (unsigned long k = 0; k < count; ++k)
      icon.pixels.push_back(static_cast<unsigned>(v[i + k] & 0xffffffffUL));
    i += count;
    out[icon.width] = std::move(icon);
  }
  XFree(data);
  return out;
}

}  // namespace

std::optional<X11Window> x11_window_of(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<X11Window> out;
  if (const std::optional<Window> window = window_of(display, pid)) {
    XClassHint hint{};
    if (XGetClassHint(display, *window, &hint)) {
      out = X11Window{};
      out->res_name = hint.res_name ? hint.res_name : "";
      out->res_class = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      out->icons = window_icons(display, *window);
    }
  }
  XCloseDisplay(display);
  return out;
}

}  // namespace vorn::test::packaging
