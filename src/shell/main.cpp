// The program's entry. The window host arrives with the shell; until then the program
// reports what it is and ends.
#include <cstdio>

#include "core/config.hpp"

int main() {
  std::printf("%s %s\n", kavrin::config::kProductName, kavrin::config::kVersion);
  return 0;
}
