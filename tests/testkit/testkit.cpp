/*
 * Keeps tests apart from the machine and from one another, with temporary folders and environment
 * changes that destructors undo, and helpers that write, read and compare files. snapshot() builds
 * on read_file() to turn a folder into a map, so two states can be compared directly. Outside
 * Windows it also checks that a library gets loaded by concurrent first calls, and reports the
 * result as the exit code of the process.
 */
#include "testkit/testkit.hpp"

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
// The C runtime's own calls; a value of "" would unset the variable.
static int setenv(const char* name, const char* value, int) {
  // The ignored third argument is the POSIX overwrite flag; _putenv_s replaces an existing value
  // anyway.
  return ::_putenv_s(name, value);
}
static int unsetenv(const char* name) {
  return ::_putenv_s(name, "");
}
#endif

namespace kavrin::testkit {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made only if it did not exist.
  std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("kavrin-test-" + std::to_string(rng() % 1000000000000ull));
    std::error_code ec;
    // Returns false for a folder that already exists, so a name in use leads to another attempt
    // and is never shared.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavrin-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why it gets a writable string and why the path is
  // taken from that string afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::filesystem::path source_dir() {
  return KAVRIN_SOURCE_DIR;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before the change, since the pointer from getenv may not survive it. With no old value,
  // the destructor unsets the variable.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Keys are relative with forward slashes, such as "a/b.txt", so snapshots of different folders
    // can be compared.
    auto rel = fs::relative(it->path(), dir).generic_string();
    // Links are tested first because is_directory() follows them and would list a link to a folder
    // as a folder.
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "<folder>";
    else
      out[rel] = read_file(it->path());
  }
  return out;
}

void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
}

#ifndef _WIN32
bool library_mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.rfind('/');
    // Compares only the start of the file name, so "libx.so" also matches a mapped
    // "/usr/lib/libx.so.1".
    if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
  }
  return false;
}

// Never returns, so it needs a process of its own. The exit code is 0 only if the library was
// absent at first, every call returned true and the library is mapped afterwards.
void exit_whether_first_calls_open(const std::string& library, int threads,
                                   const std::function<bool()>& call) {
  if (library_mapped(library)) {
    std::fprintf(stderr, "%s mapped before any call\n", library.c_str());
    std::_Exit(1);
  }
  std::atomic<int> arrived{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      // Each thread waits until all have arrived, so that the first calls run into each other
      // instead of one finishing the loading before the rest start.
      ++arrived;
      while (arrived < threads) std::this_thread::yield();
      if (call()) ++answered;
    });
  }
  for (auto& t : running) t.join();
  const bool mapped = library_mapped(library);
  if (answered != threads || !mapped) {
    std::fprintf(stderr, "%d of %d calls answered, %s mapped %d\n", answered.load(), threads,
                 library.c_str(), mapped);
    std::_Exit(1);
  }
  std::_Exit(0);
}
#endif

}  // namespace kavrin::testkit
