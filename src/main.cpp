// Start-up of the desktop program; the shell fills this in.
#include <cstdio>

int main() {
  std::puts("DE Radarede");
  return 0;
}
