// Our process table as a program of its own, for process_table_bench: one snapshot, one line
// per process (id, name, executable), the way `ps` prints its table.
#include <cstdio>

#include "platform/os/process_table.hpp"

int main() {
  for (const auto& p : kavrin::os::list_processes())
    std::printf("%u %s %s\n", p.pid, p.name.c_str(), p.exe.c_str());
  return 0;
}
