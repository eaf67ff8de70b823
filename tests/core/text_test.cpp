#include "core/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <thread>
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

using namespace std::string_literals;

const std::pair<std::string, std::string> kLowerCases[] = {
    {"Data\\Text.TXT", "data\\text.txt"},
    {"I", "i"},
    {"DIŞ İÇ", "diş i\u0307ç"},  // root locale: İ keeps its dot as a combining mark
    {"ÇÖŞĞÜ", "çöşğü"},
    {"ı", "ı"},
    {"ΟΔΟΣ", "οδος"},  // final sigma
    {"Straße", "straße"},
    {"ǅ", "ǆ"},
    {"Ａ", "ａ"},
    {"", ""},
    {"A\xFF"s, "a\uFFFD"},
};

TEST(Text, LowerCaseUsesRootLocale) {
  for (const auto& [in, out] : kLowerCases) {
    SCOPED_TRACE("text: " + in);
    EXPECT_EQ(lower_case(in), out);
  }
}

// The user's locale must not change the mapping: under Turkish the C library and ICU's
// default locale both turn "I" into "ı".
TEST(Text, LowerCaseIgnoresTurkishLocale) {
  std::string old_c = std::setlocale(LC_ALL, nullptr);
  // Without the locale the trap cannot be shown: a failure, never a silent skip.
  ASSERT_NE(std::setlocale(LC_ALL, testkit::kTurkishLocale), nullptr)
      << "the Turkish locale " << testkit::kTurkishLocale
      << " is not installed; make it with "
         "`localedef -i tr_TR -f UTF-8 tr_TR.UTF-8` (./dev test does)";
  std::string old_icu = uloc_getDefault();
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  // The trap itself is present: the C library maps I to dotless ı here.
  EXPECT_EQ(std::towlower(L'I'), L'ı');

  // On a fresh thread, so nothing set up earlier under the old locale is reused.
  std::thread([] {
    for (const auto& [in, out] : kLowerCases) {
      SCOPED_TRACE("text: " + in);
      EXPECT_EQ(lower_case(in), out);
    }
  }).join();

  err = U_ZERO_ERROR;
  uloc_setDefault(old_icu.c_str(), &err);
  std::setlocale(LC_ALL, old_c.c_str());
}

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

const Utf8Case kUtf8[] = {
    {"plain", true, "plain"},
    {"Türkçe ✅ 🚀", true, "Türkçe ✅ 🚀"},
    {"\uFFFD", true, "\uFFFD"},
    {"a\0b"s, true, "a\0b"s},
    {"\xC3", false, "\uFFFD"},                                // cut short
    {"a\xE2\x82!", false, "a\uFFFD!"},                        // one mark for the broken sequence
    {"\xC0\xAF", false, "\uFFFD\uFFFD"},                      // overlong '/'
    {"\xE0\x80\xAF", false, "\uFFFD\uFFFD\uFFFD"},            // overlong, three bytes
    {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},            // a surrogate
    {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},           // U+10FFFF itself
    {"\x80x", false, "\uFFFDx"},                              // a stray trail byte
    {"\xFE\xFF", false, "\uFFFD\uFFFD"},
    {"ok\xF0\x9F\x9A", false, "ok\uFFFD"},              // emoji cut short
    {"Oyun_\xFD_Verisi", false, "Oyun_\uFFFD_Verisi"},  // a Latin-5 byte in a file name
};

TEST(Text, Utf8ValidationAndRepair) {
  for (const auto& c : kUtf8) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    auto lossy = lossy_utf8(c.bytes);
    EXPECT_EQ(lossy, c.lossy);
    EXPECT_TRUE(is_valid_utf8(lossy));
  }
}

TEST(Text, TrimUnicodeWhitespace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Merhaba dünya \t\r\n", "Merhaba dünya"},
      {"\u00A0\u3000\u2003iç  boşluk\u0085\u2028", "iç  boşluk"},
      {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not White_Space
      {"\uFEFFbom", "\uFEFFbom"},
      {" \u00A0 ", ""},
      {"", ""},
      {"x", "x"},
      {" \xFF ", "\xFF"},  // invalid bytes are kept, not taken for blanks
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(trim_unicode_whitespace(in), out);
  }
}

}  // namespace
}  // namespace kavrin
