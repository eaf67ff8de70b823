// Shared test helpers: temporary folders and a controlled environment.
#pragma once

#include <filesystem>
#include <string>

namespace kavrin::testkit {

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

// The source tree, for fixtures and scripts.
std::filesystem::path source_dir();

}  // namespace kavrin::testkit
