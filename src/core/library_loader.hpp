// What the loaders of the libraries opened on their first call share (curl_loader.cpp,
// zip_loader.cpp): opening the library and finding its functions, or ending the program.
#pragma once

namespace kavrin::detail {

// Without the library the program cannot work: the system's loader used to refuse to start
// it; now its first call ends it, with one line naming `label` and saying why.
void* open_library_or_end(const char* soname, const char* label);
void* library_symbol_or_end(void* library, const char* name, const char* label);

template <class F>
void resolve_or_end(void* library, F& slot, const char* name, const char* label) {
  slot = reinterpret_cast<F>(library_symbol_or_end(library, name, label));
}

}  // namespace kavrin::detail

// Defines `Table`, a slot for each function of `FUNCTIONS` (an X-macro list), and `accessor()`,
// which opens `soname` and fills every slot on its first call. Threads making the first call
// together wait for the one that opens it.
#define KAVRIN_LAZY_LIBRARY(Table, accessor, soname, label, FUNCTIONS)                    \
  struct Table {                                                                          \
    FUNCTIONS(KAVRIN_LAZY_LIBRARY_SLOT)                                                   \
  };                                                                                      \
  const Table& accessor() {                                                               \
    static const Table table = [] {                                                       \
      const char* const library_label = label;                                            \
      void* const library = ::kavrin::detail::open_library_or_end(soname, library_label); \
      Table filled;                                                                       \
      FUNCTIONS(KAVRIN_LAZY_LIBRARY_RESOLVE)                                              \
      return filled;                                                                      \
    }();                                                                                  \
    return table;                                                                         \
  }
#define KAVRIN_LAZY_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
#define KAVRIN_LAZY_LIBRARY_RESOLVE(name) \
  ::kavrin::detail::resolve_or_end(library, filled.name, #name, library_label);
