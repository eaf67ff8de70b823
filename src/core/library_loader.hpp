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
