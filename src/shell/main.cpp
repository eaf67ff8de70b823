// The program's entry.
#include <cstdio>
#include <cstdlib>

#include "platform/assets.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
  int status = kavrin::shell::run(argc, argv, kavrin::platform::embedded_ui_assets);
  // Workers started by commands are never joined; end without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}
