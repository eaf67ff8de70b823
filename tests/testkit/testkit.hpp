// Shared test helpers: temporary folders and a controlled environment.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Under AddressSanitizer its quarantine keeps freed memory resident, so a test's bound on
// resident memory cannot be read there.
#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRIN_UNDER_ASAN 1
#endif
#endif

namespace kavrin::testkit {

// The C library's name for the Turkish locale: glibc's, or the Windows runtime's.
#ifdef _WIN32
inline constexpr const char* kTurkishLocale = "Turkish_Turkey.1254";
#else
inline constexpr const char* kTurkishLocale = "tr_TR.UTF-8";
#endif

// A fresh folder under the build tree, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes a file, creating its folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Every entry below `dir` with what it is: a file's bytes, "<folder>", or "-> target" for a
// link. Two equal snapshots mean byte-identical trees.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// The source tree, for fixtures and scripts.
std::filesystem::path source_dir();

// Sets an environment variable (or unsets it, for nullptr) and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Loopback servers must be reached directly, whatever the machine's proxy settings.
void clear_proxy_environment();

#ifndef _WIN32
// True when a shared library whose file name starts with `name` ("libcurl.so") is mapped
// into this process.
bool library_mapped(const std::string& name);

// Exits 0 when `library` was not mapped before and is after `call` has run on `threads`
// threads released together, each call answering true: for a library opened on the first call
// of any thread. Run it in a process of its own (a death test), before anything else opens it.
[[noreturn]] void exit_whether_first_calls_open(const std::string& library, int threads,
                                                const std::function<bool()>& call);
#endif

}  // namespace kavrin::testkit
