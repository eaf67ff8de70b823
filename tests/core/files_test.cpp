// How file and archive failures read: the Turkish meaning first, the file or archive named,
// the system's or library's own text after it.
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

TEST(FileFailureText, MeaningFirstThenTheFileThenTheSystemsText) {
  const std::filesystem::path file = "/iş/çıktı/ses.ogg";
  const struct {
    int err;
    const char* expected;
  } cases[] = {
      {ENOSPC, "Diskte yer kalmadı: /iş/çıktı/ses.ogg (No space left on device)"},
      {EACCES, "Erişim izni yok: /iş/çıktı/ses.ogg (Permission denied)"},
      {ENOTDIR, "Yolun bir parçası klasör değil: /iş/çıktı/ses.ogg (Not a directory)"},
      {EROFS, "Disk salt okunur: /iş/çıktı/ses.ogg (Read-only file system)"},
      {EDOM, "Dosya işlemi başarısız oldu: /iş/çıktı/ses.ogg (Numerical argument out of domain)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_failure_text(c.err, file), c.expected);
    // The same failure as std::filesystem, replace_file_atomic() and read_file() report it.
    EXPECT_EQ(file_failure_text(std::error_code(c.err, std::generic_category()), file), c.expected);
  }
}

TEST(ReadFile, AFailureHandsOverTheSystemsTextAndCode) {
  testkit::TempDir tmp;
  for (const auto& [path, err] :
       {std::pair{tmp / "missing", ENOENT}, std::pair{tmp.path(), EISDIR}}) {
    std::string error;
    std::error_code code;
    EXPECT_FALSE(read_file(path, &error, &code)) << path;
    EXPECT_EQ(code, std::error_code(err, std::generic_category())) << path;
    EXPECT_EQ(error, os_message(err)) << path;
  }
}

}  // namespace
}  // namespace kavrin
