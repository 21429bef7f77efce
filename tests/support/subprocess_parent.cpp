// A process between a test and a child: starts its arguments as a Subprocess, prints the
// child's pid and waits until it is killed or its stdin closes. The test kills it to show that
// the child goes with it.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "subprocess.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    testsupport::Subprocess child(std::vector<std::string>(argv + 1, argv + argc));
    std::printf("%d\n", static_cast<int>(child.pid()));
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
