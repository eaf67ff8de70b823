// The core's Windows halves under Wine, against real files and a second process: job locks
// (LockFileEx), the private work base (GetTempPathW), the sweep's test of a file in use, and
// the single-entry calls the installer makes on a game folder, with a file held open the way a
// running game holds it; the work base's owner against the user's SIDs; the long-path form
// every file call is given.
#include <windows.h>

#include <gtest/gtest.h>
#include <io.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/claim.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/workdir.hpp"
#include "core/zip.hpp"
#include "platform/win/owner.hpp"
#include "platform/win/win_text.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"
#include "win_testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using wintest::Holder;

class WindowsFiles : public testing::Test {
 protected:
  // GetTempPathW reads TMP first: each test has a temporary folder of its own.
  void SetUp() override {
    fs::create_directories(root_ / "temp");
    const std::string temp = utf8_of(root_ / "temp") + "\\";
    tmp_env_.emplace("TMP", temp.c_str());
    temp_env_.emplace("TEMP", temp.c_str());
  }
  void TearDown() override {
    tmp_env_.reset();
    temp_env_.reset();
  }

  testkit::TempDir tmp_;
  // With its drive, as the system's calls give paths back.
  const fs::path root_ = fs::absolute(tmp_.path());
  std::optional<testkit::ScopedEnv> tmp_env_, temp_env_;
};

// Windows names a folder in any letter case and with either separator: one lock for all.
TEST_F(WindowsFiles, OneLockFilePerFolderWhateverTheLetterCaseAndSeparators) {
  fs::create_directories(root_ / "Game" / "Sub");
  auto a = folder_lock_file("folder", root_ / "Game");
  ASSERT_TRUE(a) << a.error();
  const std::string text = utf8_of(root_ / "Game");
  std::string upper = text, slashed = text;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  for (const fs::path& other : {path_from_utf8(upper), path_from_utf8(slashed + "/"),
                                root_ / "game" / "sub" / "..", root_ / "GAME" / ""}) {
    auto b = folder_lock_file("folder", other);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, *a) << utf8_of(other);
  }
  EXPECT_NE(*folder_lock_file("folder", root_ / "Game" / "Sub"), *a);
  EXPECT_EQ(a->parent_path().filename(), "locks");
  EXPECT_EQ(a->parent_path().parent_path(), root_ / "temp" / "kavrin");
}

// In one process each claim is a lock of its own, the holder's record readable by the next
// one; shared holds sit together and keep an exclusive one out.
TEST_F(WindowsFiles, ClaimsInOneProcessRefuseEachOtherAndSharedOnesKeepAnExclusiveOut) {
  auto file = *lock_file("x.lock");
  auto first = try_claim(file, "uninstall\nC:\\games\\x\n");
  ASSERT_TRUE(first.claim.held()) << first.error;
  FileClaim copy = first.claim;
  first.claim.release();
  auto second = try_claim(file, "install\n");
  EXPECT_TRUE(second.busy);
  EXPECT_TRUE(second.error.empty()) << second.error;
  EXPECT_EQ(second.holder, "uninstall\nC:\\games\\x\n");
  copy.release();
  EXPECT_TRUE(try_claim(file, "install\n").claim.held());

  auto sweep = *lock_file("downloads.lock");
  auto one = wait_shared_claim(sweep);
  auto two = wait_shared_claim(sweep);
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(try_claim(sweep, {}).busy);
  auto exclusive = std::async(std::launch::async, [&] { return wait_claim(sweep, {}); });
  one->release();
  EXPECT_EQ(exclusive.wait_for(300ms), std::future_status::timeout);
  two->release();
  auto got = exclusive.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->held());
}

// Across processes: another program's lock refuses a try and holds a wait until it ends; the
// system drops a killed holder's lock.
TEST_F(WindowsFiles, AnotherProcessHoldingTheLockRefusesATryAndHoldsAWait) {
  auto file = *lock_file("y.lock");
  Holder holder(L"lock", file);
  ASSERT_TRUE(holder.ready());
  auto attempt = try_claim(file, "install\n");
  EXPECT_TRUE(attempt.busy);
  EXPECT_EQ(attempt.holder, "holder\n");

  auto waiting = std::async(std::launch::async, [&] { return wait_claim(file, "sync\n"); });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  holder.end();
  auto claim = waiting.get();
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_EQ(testkit::read_file(file), "sync\n");
}

// Work files and folders in the private base go with their objects; a file at the base's name
// is left alone and a fresh base beside it is used, found again by the next call.
TEST_F(WindowsFiles, WorkFilesLiveInThePrivateBaseAndATakenNameGetsAFreshOne) {
  auto base = private_work_base();
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(*base, root_ / "temp" / "kavrin");
  fs::path kept;
  {
    auto file = make_temp_file(".tmp", ".zip");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path().parent_path(), *base);
    ASSERT_TRUE(write_all(file->fd(), "bytes"));
    auto folder = make_temp_folder("run-");
    ASSERT_TRUE(folder) << folder.error();
    testkit::write_file(folder->path() / "inner" / "x.txt", "x");
    kept = folder->path();
    file->close();
    EXPECT_EQ(testkit::read_file(file->path()), "bytes");
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::is_empty(*base) || fs::exists(*base / "locks"));

  fs::remove_all(*base);
  testkit::write_file(*base, "planted");
  auto fresh = private_work_base();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(*fresh, *base);
  EXPECT_TRUE(fs::is_directory(*fresh));
  EXPECT_EQ(*private_work_base(), *fresh);
  EXPECT_EQ(testkit::read_file(*base), "planted");
}

// The base must be the user's own: the folder we made is owned by one of our SIDs, and any other
// owner (the system, everyone, the users' group) is refused in the POSIX half's words.
TEST_F(WindowsFiles, TheWorkBaseIsOursAndAFolderOfAnotherOwnerIsRefused) {
  auto base = private_work_base();
  ASSERT_TRUE(base) << base.error();
  std::string error;
  const win::Sid owner = win::owner_of(*base, &error);
  ASSERT_FALSE(owner.empty()) << error;
  const std::vector<win::Sid> own = win::own_sids();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(win::owner_refusal(owner, own, *base), "");
  EXPECT_EQ(*private_work_base(), *base);

  const struct {
    WELL_KNOWN_SID_TYPE type;
    const char* text;
  } others[] = {{WinLocalSystemSid, "S-1-5-18"},
                {WinWorldSid, "S-1-1-0"},
                {WinBuiltinUsersSid, "S-1-5-32-545"}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.text);
    win::Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    ASSERT_TRUE(CreateWellKnownSid(other.type, nullptr, sid.data(), &size));
    sid.resize(size);
    EXPECT_EQ(win::sid_text(sid), other.text);
    EXPECT_FALSE(win::same_sid(sid, owner));
    EXPECT_EQ(win::owner_refusal(sid, own, *base),
              fmt::format("Geçici çalışma klasörü başka bir kullanıcının (SID {}) olduğu için "
                          "kullanılmadı: {}",
                          other.text, utf8_of(*base)));
  }
  // One changed byte is another SID; no SID at all is nobody's.
  win::Sid changed = owner;
  changed.back() ^= 1;
  EXPECT_FALSE(win::same_sid(changed, owner));
  EXPECT_TRUE(win::same_sid(win::Sid(owner), owner));
  EXPECT_NE(win::owner_refusal({}, own, *base), "");
}

// Long paths get the prefix that lifts MAX_PATH, normalised first since the prefix turns the
// system's own normalisation off; short paths and device paths stay as they are.
TEST(LongPath, PrefixedNormalisedAndOnlyWhereTheLimitWouldBite) {
  std::wstring deep, deep_slashed;
  for (int i = 0; i < 30; ++i) {
    deep += L"\\klasör-уровень";
    deep_slashed += L"/klasör-уровень";
  }
  const std::wstring here = fs::current_path().native();
  const struct {
    std::wstring given, wanted;
  } cases[] = {
      {L"C:\\Oyun\\a.txt", L"C:\\Oyun\\a.txt"},
      {L"C:/Oyun/a.txt", L"C:/Oyun/a.txt"},
      {L"C:\\Oyun" + deep, L"\\\\?\\C:\\Oyun" + deep},
      {L"C:/Oyun" + deep_slashed, L"\\\\?\\C:\\Oyun" + deep},
      {L"C:\\Oyun\\.\\x\\..\\y" + deep + L"\\a.txt", L"\\\\?\\C:\\Oyun\\y" + deep + L"\\a.txt"},
      {L"C:\\Oyun\\\\çift" + deep, L"\\\\?\\C:\\Oyun\\çift" + deep},
      {L"\\\\sunucu\\pay" + deep, L"\\\\?\\UNC\\sunucu\\pay" + deep},
      {L"\\\\?\\C:\\Oyun" + deep_slashed, L"\\\\?\\C:\\Oyun" + deep_slashed},
      {L"\\\\.\\pipe\\kavrin", L"\\\\.\\pipe\\kavrin"},
      {deep.substr(1), L"\\\\?\\" + here + deep},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::narrow(c.given));
    EXPECT_EQ(win::narrow(win::long_path(c.given)), win::narrow(c.wanted));
  }
}

// The single-entry calls and the atomic replacement past MAX_PATH, on the C: drive.
TEST(LongPath, FileCallsWorkPastMaxPath) {
  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  const fs::path folder = fs::path(temp) / L"kavrin-uzun-yol";
  ASSERT_EQ(make_folder(folder), 0);
  fs::path deep = folder;
  while (deep.native().size() < 320) {
    deep /= L"Çok Uzun Bir Klasör Adı";
    EXPECT_EQ(make_folder(deep), 0) << utf8_of(deep);
  }
  EXPECT_EQ(entry_type(deep), fs::file_type::directory);
  const fs::path file = deep / L"dosya.txt";
  ASSERT_EQ(write_file_atomic(file, "bytes"), "");
  EXPECT_EQ(entry_type(file), fs::file_type::regular);
  EXPECT_EQ(read_file(file), "bytes");
  EXPECT_EQ(stored_spelling(deep / L"DOSYA.TXT"), file);
  EXPECT_EQ(rename_without_replacing(file, deep / L"yeni.txt"), 0);
  EXPECT_EQ(rename_replacing(deep / L"yeni.txt", file), 0);
  const int fd = open_for_writing(deep / L"başka.txt", true);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, "x"));
  _close(fd);
  EXPECT_EQ(remove_file(deep / L"başka.txt"), 0);
  EXPECT_EQ(remove_file(file), 0);
  EXPECT_EQ(entry_type(file), fs::file_type::not_found);
  for (fs::path p = deep; p != folder; p = p.parent_path()) EXPECT_TRUE(remove_empty_folder(p));
  EXPECT_TRUE(remove_empty_folder(folder));
}

// A fresh folder on the C: drive for a test that goes past MAX_PATH there.
fs::path fresh_temp_folder(std::string_view name) {
  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  std::mt19937_64 rng{std::random_device{}()};
  return fs::path(temp) / path_from_utf8(fmt::format("{}-{:016x}", name, rng()));
}

fs::path deeper_than(const fs::path& folder, std::size_t length) {
  fs::path deep = folder;
  while (deep.native().size() < length) deep /= L"Çok Uzun Bir Klasör Adı";
  return deep;
}

// `path` and everything below it, through the long form.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  for (const FolderEntry& entry : list_folder(path, ec)) {
    if (entry.type == fs::file_type::directory)
      remove_tree(path / entry.name);
    else
      EXPECT_EQ(remove_file(path / entry.name), 0) << utf8_of(path / entry.name);
  }
  EXPECT_TRUE(remove_empty_folder(path)) << utf8_of(path);
}

std::map<std::string, fs::file_type> listed(const fs::path& folder) {
  std::error_code ec;
  std::map<std::string, fs::file_type> out;
  for (const FolderEntry& entry : list_folder(folder, ec)) out[utf8_of(entry.name)] = entry.type;
  EXPECT_FALSE(ec) << ec.message();
  return out;
}

// What the C++ library cannot do past MAX_PATH: list a folder and make one with its parents.
TEST(LongPath, FoldersAreListedAndMadeWithTheirParentsPastMaxPath) {
  const fs::path folder = fresh_temp_folder("kavrin-uzun-liste");
  const fs::path deep = deeper_than(folder, 320);
  std::error_code ec;
  make_folder_with_parents(deep, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(entry_type(deep), fs::file_type::directory);
  make_folder_with_parents(deep, ec);  // already there
  EXPECT_FALSE(ec) << ec.message();
  make_folder_with_parents(deep / L"Alt Klasör" / L"İç" / L"", ec);
  EXPECT_FALSE(ec) << ec.message();
  ASSERT_EQ(write_file_atomic(deep / L"dosya.txt", "x"), "");

  using T = fs::file_type;
  EXPECT_EQ(listed(deep),
            (std::map<std::string, T>{{"Alt Klasör", T::directory}, {"dosya.txt", T::regular}}));
  EXPECT_EQ(listed(deep / L"Alt Klasör"), (std::map<std::string, T>{{"İç", T::directory}}));
  EXPECT_EQ(listed(deep / L"Alt Klasör" / L"İç"), (std::map<std::string, T>{}));
  EXPECT_EQ(listed(deep.parent_path()),
            (std::map<std::string, T>{{"Çok Uzun Bir Klasör Adı", T::directory}}));

  // The failures carry the codes the failure texts are worded from.
  const fs::path file = deep / L"dosya.txt";
  const struct {
    fs::path path;
    std::errc listing, making;
  } failures[] = {
      {file, std::errc::not_a_directory, std::errc::not_a_directory},
      {file / L"alt", std::errc::no_such_file_or_directory, std::errc::not_a_directory},
      {fs::path(), std::errc::no_such_file_or_directory, std::errc::invalid_argument},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(utf8_of(f.path));
    EXPECT_TRUE(list_folder(f.path, ec).empty());
    EXPECT_EQ(ec, f.listing) << ec.message();
    make_folder_with_parents(f.path, ec);
    EXPECT_EQ(ec, f.making) << ec.message();
  }
  list_folder(deep / L"yok", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(file_failure_text(ec, deep / L"yok"),
            fmt::format("Dosya ya da klasör bulunamadı: {} (No such file or directory)",
                        utf8_of(deep / L"yok")));
  EXPECT_EQ(testkit::read_file(file), "x");

  remove_tree(folder);
  EXPECT_EQ(entry_type(folder), fs::file_type::not_found);
}

// A whole archive into a folder past MAX_PATH that is not there yet: its folders, files and
// the folders of its files are made through the long form.
TEST(LongPath, AWholeArchiveIsExtractedIntoAFolderPastMaxPath) {
  const fs::path folder = fresh_temp_folder("kavrin-uzun-arsiv");
  ASSERT_EQ(make_folder(folder), 0);
  const fs::path archive = folder / L"paket.zip";
  testkit::write_zip(archive, {{"Boş Klasör/", "", testkit::kStored},
                               {"Data/Ses/Ses Dosyası.wav", "RIFF", testkit::kStored},
                               {"Altyazı.srt", "1\n00:00:01,000", testkit::kZstd}});
  const fs::path target = deeper_than(folder / L"hedef", 300);
  std::vector<std::string> written;
  ZipExtractOptions options;
  options.on_file = [&](const ZipEntry& entry) { written.push_back(entry.name); };
  ASSERT_EQ(extract_zip(archive, target, "paket.zip", options), "");
  EXPECT_EQ(wintest::tree_of(target), (std::map<std::string, std::string>{
                                          {"Boş Klasör", "<folder>"},
                                          {"Data", "<folder>"},
                                          {"Data/Ses", "<folder>"},
                                          {"Data/Ses/Ses Dosyası.wav", "RIFF"},
                                          {"Altyazı.srt", "1\n00:00:01,000"},
                                      }));
  EXPECT_EQ(written, (std::vector<std::string>{"Data/Ses/Ses Dosyası.wav", "Altyazı.srt"}));
  remove_tree(folder);
}

// Past MAX_PATH too, one lock for one folder however it is spelt (letter case, separators,
// "." and "..", a short name); a folder not made yet is keyed as it will be once made, and
// one below it has a lock of its own.
TEST_F(WindowsFiles, OneLockFilePerFolderPastMaxPath) {
  const fs::path deep = deeper_than(root_ / "Oyun", 300);
  std::error_code ec;
  make_folder_with_parents(deep / L"Alt", ec);
  ASSERT_FALSE(ec) << ec.message();
  auto a = folder_lock_file("folder", deep);
  ASSERT_TRUE(a) << a.error();
  const std::string text = utf8_of(deep);
  std::string upper = text, slashed = text;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  // The top folder by its short (8.3) name, the names below it in full.
  const fs::path top = root_ / "Oyun" / L"Çok Uzun Bir Klasör Adı";
  std::wstring top_short(MAX_PATH, L'\0');
  top_short.resize(GetShortPathNameW(top.c_str(), top_short.data(), MAX_PATH));
  ASSERT_FALSE(top_short.empty());
  ASSERT_NE(top_short, top.native());
  const fs::path short_spelt = fs::path(top_short) / deep.lexically_relative(top);
  for (const fs::path& other : {path_from_utf8(upper), path_from_utf8(slashed + "/"),
                                deep / L"Alt" / L"..", deep / L"." / L"", short_spelt}) {
    auto b = folder_lock_file("folder", other);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, *a) << utf8_of(other);
  }
  EXPECT_NE(*folder_lock_file("folder", deep / L"Alt"), *a);

  const fs::path later = deep / L"Yeni Klasör";
  auto before = folder_lock_file("folder", later);
  ASSERT_EQ(make_folder(later), 0);
  EXPECT_EQ(*folder_lock_file("folder", deep / L"YENI KLASöR"), *before);
  EXPECT_EQ(*folder_lock_file("folder", later), *before);
  EXPECT_NE(*before, *a);
}

// The sweep removes a leftover nobody has open, and leaves one that a download still holds.
TEST_F(WindowsFiles, TheSweepRemovesOnlyFilesNobodyHasOpen) {
  auto live = make_temp_file(".tmp", ".zip");
  ASSERT_TRUE(live) << live.error();
  mark_in_use(*live);
  EXPECT_FALSE(remove_if_unused(live->path()));
  EXPECT_TRUE(fs::exists(live->path()));
  const fs::path left = live->release();
  live->close();
  EXPECT_TRUE(remove_if_unused(left));
  EXPECT_FALSE(fs::exists(left));
  fs::create_directory(root_ / "folder");
  EXPECT_FALSE(remove_if_unused(root_ / "folder"));
  EXPECT_TRUE(fs::exists(root_ / "folder"));
}

// The installer's single-entry calls, as it meets a game folder: a new file only where none
// is, a rename that never replaces, a folder removed only when empty, a read-only file
// deleted as Linux deletes it, and a file a running program holds open refused (EACCES)
// until it lets go.
TEST_F(WindowsFiles, SingleEntryCallsOnAGameFolder) {
  const fs::path game = root_ / path_from_utf8("Oyun Klasörü");
  ASSERT_EQ(make_folder(game), 0);
  EXPECT_EQ(make_folder(game), EEXIST);
  testkit::write_file(game / "a.txt", "old");
  EXPECT_EQ(open_for_writing(game / "A.TXT", true), -EEXIST);
  const int fd = open_for_writing(game / "a.txt", false);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, "new"));
  ::_close(fd);
  EXPECT_EQ(testkit::read_file(game / "a.txt"), "new");

  testkit::write_file(game / "b.txt", "b");
  EXPECT_EQ(rename_without_replacing(game / "b.txt", game / "A.txt"), EEXIST);
  EXPECT_EQ(rename_without_replacing(game / "b.txt", game / "c.txt"), 0);
  EXPECT_FALSE(remove_empty_folder(game));
  EXPECT_FALSE(remove_empty_folder(game / "c.txt"));
  EXPECT_TRUE(fs::exists(game / "c.txt"));

  SetFileAttributesW((game / "c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(remove_file(game / "c.txt"), 0);
  EXPECT_FALSE(fs::exists(game / "c.txt"));

  {
    Holder game_running(L"open", game / "a.txt");
    ASSERT_TRUE(game_running.ready());
    EXPECT_EQ(remove_file(game / "a.txt"), EACCES);
    EXPECT_EQ(rename_without_replacing(game / "a.txt", game / "d.txt"), EACCES);
    EXPECT_EQ(open_for_writing(game / "a.txt", false), -EACCES);
    EXPECT_EQ(testkit::read_file(game / "a.txt"), "new");
  }
  EXPECT_EQ(remove_file(game / "a.txt"), 0);
  EXPECT_TRUE(remove_empty_folder(game));
}

}  // namespace
}  // namespace kavrin
