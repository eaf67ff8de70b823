// Package names from mod type codes, and the file names they give.
#include "installer/names.hpp"

#include <gtest/gtest.h>

#include "core/paths.hpp"

#include <clocale>
#include "testkit/testkit.hpp"

namespace kavrin::installer {
namespace {

TEST(PackageNames, TableOfCodes) {
  struct Case {
    const char* code;
    const char* package;
    bool named;  // one of the three codes uninstalling accepts
  };
  const Case cases[] = {
      {"FULL_TR", "Kavrin Dub-Sub", true},
      {"VOICE_ONLY_TR", "Kavrin Dub", true},
      {"TEXT_ONLY_TR", "Kavrin Sub", true},
      {"full_tr", "Kavrin Mod", false},  // codes are compared exactly
      {"FULL_TR ", "Kavrin Mod", false},
      {"XYZ", "Kavrin Mod", false},
      {"", "Kavrin Mod", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(package_name_for_mod_type(c.code), c.package) << c.code;
    EXPECT_EQ(named_package_for_mod_type(c.code).has_value(), c.named) << c.code;
    if (c.named) {
      EXPECT_EQ(*named_package_for_mod_type(c.code), c.package);
    }
  }
  EXPECT_EQ(manifest_file_name("Kavrin Dub"), "Kavrin Dub_manifest.json");
  EXPECT_EQ(marker_file_name("Kavrin Dub"), "Kavrin Dub.txt");
}

TEST(PackageNames, PathKeyIgnoresTheLocale) {
  // A Turkish locale must not turn "I" into dotless "ı".
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_ALL, testkit::kTurkishLocale), nullptr)
      << "the Turkish locale " << testkit::kTurkishLocale
      << " is not installed; make it with "
         "`localedef -i tr_TR -f UTF-8 tr_TR.UTF-8` (./dev test does)";
  EXPECT_EQ(path_key("Data\\TEXT\\Işık.TXT"), "data/text/işık.txt");
  EXPECT_EQ(path_key("INFO.ini"), "info.ini");
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace kavrin::installer

namespace kavrin::installer {
namespace {

TEST(GameFolder, ParentOfTheExecutablePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", nullptr},
      {"/", nullptr},
      {"\\", nullptr},
      {"//", nullptr},
      {"C:\\", nullptr},
      {"C:", nullptr},
      {"/oyunlar/Örnek/Game.exe", "/oyunlar/Örnek"},
      {"/Game.exe", "/"},
      {"Game.exe", ""},  // the working folder
      {"oyun/Game.exe", "oyun"},
      {"/oyunlar/Örnek/", "/oyunlar"},
#ifdef _WIN32
      {"C:\\Oyunlar\\Örnek\\Game.exe", "C:\\Oyunlar\\Örnek"},
      {"C:\\Game.exe", "C:\\"},
#endif
  };
  for (const auto& [exe, folder] : cases) {
    auto got = game_folder_of(exe);
    if (folder == nullptr) {
      EXPECT_FALSE(got) << exe;
    } else {
      ASSERT_TRUE(got) << exe;
      EXPECT_EQ(utf8_of(*got), folder) << exe;
    }
  }
}

TEST(WindowsNames, RefusesWhatWindowsReadsAsSomethingElse) {
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      // Reserved device names, any case, with or without an extension, in any component.
      {"CON", true},
      {"con", true},
      {"Nul.txt", true},
      {"aux.tar.gz", true},
      {"data/PRN", true},
      {"data\\lpt1.log", true},
      {"COM9", true},
      {"com1 .txt", true},
      {"COM\xC2\xB9", true},  // superscript one
      {"CONIN$", true},
      // Near misses stay allowed.
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"CONSOLE.txt", false},
      {"nullable.dll", false},
      {"icon.png", false},
      {"data/con_table.bin", false},
      // Trailing dots and blanks are dropped by Windows: "a." and "a" would be one file.
      {"readme.", true},
      {"folder./x.txt", true},
      {"name ", true},
      {"a.b.c", false},
      {".hidden", false},
      // Alternate data streams and forbidden characters.
      {"a.txt:stream", true},
      {"a<b", true},
      {"a>b", true},
      {"q\"uote", true},
      {"pi|pe", true},
      {"what?", true},
      {"st*r", true},
      {"tab\there", true},
      // Plain names, Turkish letters and separators of both kinds.
      {"Oyun/Altyazı/tr.json", false},
      {"Ses\\İstanbul ş.ogg", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_refuses_name(c.name), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace kavrin::installer
