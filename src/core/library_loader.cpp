#include "core/library_loader.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kavrin::detail {
namespace {

[[noreturn]] void cannot_load(const char* label, const char* why) {
  std::fprintf(stderr, "kavrin: %s yüklenemedi: %s\n", label, why ? why : "bilinmeyen hata");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void* open_library_or_end(const char* soname, const char* label) {
  // Local: nothing else in the process binds to its symbols by accident. Never closed:
  // handles and callbacks live until exit.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) cannot_load(label, dlerror());
  return library;
}

void* library_symbol_or_end(void* library, const char* name, const char* label) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) cannot_load(label, dlerror());
  return symbol;
}

}  // namespace kavrin::detail
