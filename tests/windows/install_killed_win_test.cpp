// Installs through kavrin-invoke.exe ended with TerminateProcess at random points (the seed is
// printed; KAVRIN_KILL_SEED replays one), then uninstalled: the game folder on the C: drive is
// given back byte for byte, names and contents, and the manifest is never torn. An update over
// an installed version the same way. The archives come from a loopback server in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "installer/manifest.hpp"
#include "installer/uninstall.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"
#include "win_testkit.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kFinished = R"({"event":"packer-finished","payload":0})";

// kavrin-invoke.exe with `args`; `on_line` sees each line of its output as it comes and returns
// false to have the process ended with TerminateProcess there and then. Its lines.
std::vector<std::string> run_invoke(const std::vector<std::wstring>& args,
                                    const std::function<bool(const std::string&)>& on_line) {
  const fs::path program = wintest::own_folder().parent_path().parent_path() / L"kavrin-invoke.exe";
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) line += L" \"" + a + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {};
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null;
  si.hStdOutput = write_end;
  si.hStdError = null;
  PROCESS_INFORMATION pi{};
  const bool started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(write_end);
  CloseHandle(null);
  std::vector<std::string> lines;
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "kavrin-invoke.exe did not start: " << GetLastError();
    return lines;
  }
  CloseHandle(pi.hThread);
  std::string pending;
  char buf[4096];
  bool ended = false;
  DWORD n = 0;
  while (!ended && ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    std::size_t nl;
    while (!ended && (nl = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      if (on_line && !on_line(lines.back())) {
        TerminateProcess(pi.hProcess, 137);
        ended = true;
      }
    }
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(read_end);
  return lines;
}

class WindowsKilledInstall : public testing::Test {
 protected:
  // With a temporary folder (and so a work base) of the test's own.
  WindowsKilledInstall() {
    fs::create_directories(game_);
    fs::create_directories(root_ / L"srv");
    fs::create_directories(root_ / L"temp");
    const std::string temp_text = utf8_of(root_ / L"temp") + "\\";
    tmp_env_.emplace("TMP", temp_text.c_str());
    temp_env_.emplace("TEMP", temp_text.c_str());
    testkit::clear_proxy_environment();
  }
  ~WindowsKilledInstall() override {
    tmp_env_.reset();
    temp_env_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string publish(const std::string& name, const std::vector<testkit::ZipItem>& items) {
    testkit::write_zip(root_ / L"srv" / path_from_utf8(name), items);
    return server_->url("/" + name);
  }

  // Originals, and three layers that overwrite some of them and add files in new folders.
  json build_game_and_archives(std::uint32_t version, const std::string& tag) {
    if (!fs::exists(exe_)) {
      testkit::write_file(exe_, "oyun");
      for (int i = 0; i < 24; ++i)
        testkit::write_file(game_ / path_from_utf8(fmt::format("Data/Orijinal/o{:02}.txt", i)),
                            fmt::format("orijinal {}", i));
    }
    std::vector<testkit::ZipItem> base, patch, hotfix;
    for (int i = 0; i < 18; ++i)
      base.push_back({fmt::format("Data/Orijinal/o{:02}.txt", i), fmt::format("{} tr {}", tag, i)});
    for (int i = 0; i < 90; ++i)
      base.push_back({fmt::format("Yeni/{}-{:02}/dosya{:03}.txt", tag, i % 9, i),
                      std::string(512 + i * 7, static_cast<char>('a' + i % 26))});
    for (int i = 14; i < 24; ++i)
      patch.push_back(
          {fmt::format("Data/Orijinal/o{:02}.txt", i), fmt::format("{} yama {}", tag, i)});
    for (int i = 0; i < 20; ++i)
      patch.push_back({fmt::format("Yeni/{}-{:02}/dosya{:03}.txt", tag, i % 9, i * 4), "yamalı"});
    for (int i = 0; i < 12; ++i)
      hotfix.push_back({fmt::format("Data/Orijinal/o{:02}.txt", i * 2), "hotfix"});
    // Stored: the builder's other methods need a helper that reads this side's paths.
    for (auto* items : {&base, &patch, &hotfix})
      for (auto& item : *items) item.method = testkit::kStored;
    json inventory = json::array();
    for (int i = 0; i < 20; ++i)
      inventory.push_back(
          {{"path", fmt::format("data/orijinal/o{:02}.txt", i)}, {"hash", "h"}, {"type", "TEXT"}});
    for (int i = 0; i < 90; i += 2)
      inventory.push_back({{"path", fmt::format("yeni/{}-{:02}/dosya{:03}.txt", tag, i % 9, i)},
                           {"hash", "h"},
                           {"type", "UNKNOWN"}});
    json urls = {{"base", publish(tag + "-base.zip", base)},
                 {"versionPatches", json::array({publish(tag + "-patch.zip", patch)})},
                 {"hotfixes", json::array({publish(tag + "-hotfix.zip", hotfix)})}};
    return {{"payload",
             {{"urls", urls},
              {"inventory", inventory},
              {"filters", {{"text", true}, {"audio", true}, {"art", true}}},
              {"gameExePath", utf8_of(exe_)},
              {"modType", "FULL_TR"},
              {"teamInfo", "Kavrin Ekibi — çeviri: Ayşe"},
              {"versionName", fmt::format("v{}.0", version)},
              {"versionId", version},
              {"serverTime", "2025-01-02T03:04:05Z"},
              {"isManual", false}}}};
  }

  std::vector<std::string> install(const json& payload,
                                   const std::function<bool(const std::string&)>& on_line = {}) {
    const fs::path args = root_ / L"args.json";
    testkit::write_file(args, payload.dump());
    return run_invoke({L"--wait-event", L"packer-finished", L"--timeout", L"120", L"--args-file",
                       args.native(), L"download_and_install"},
                      on_line);
  }

  void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
  }

  // The downloads in the private work base (its "locks" folder holds only lock files).
  std::vector<std::string> downloads_left() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(root_ / L"temp" / L"kavrin", ec))
      if (e.path().filename() != L"locks") out.push_back(utf8_of(e.path().filename()));
    return out;
  }

  static std::uint32_t seed() {
    const char* given = std::getenv("KAVRIN_KILL_SEED");
    const std::uint32_t s = given ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                                  : std::random_device{}();
    std::cout << "seed " << s << " (KAVRIN_KILL_SEED replays it)" << std::endl;
    return s;
  }

  // Installs `payload` over `start`, ended after a random line each round, uninstalls, and
  // checks the game folder against `pristine`; then a whole install over `start` still ends well.
  void kill_and_uninstall(const json& payload, const fs::path& start, const Tree& pristine,
                          std::size_t total, int points, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < points; ++round) {
      copy_tree(start, game_);
      // After one of its lines, from the command's answer to the line before the last.
      const std::size_t kill_at = std::uniform_int_distribution<std::size_t>(1, total - 1)(rng);
      const int delay_ms = std::uniform_int_distribution<int>(0, 3)(rng);
      SCOPED_TRACE(fmt::format("seed {} round {}: ended after line {} of {} (+{} ms)", seed, round,
                               kill_at, total, delay_ms));
      std::size_t seen = 0;
      const auto lines = install(payload, [&](const std::string&) {
        if (++seen < kill_at) return true;
        Sleep(static_cast<DWORD>(delay_ms));
        return false;
      });
      EXPECT_EQ(lines.size(), kill_at);  // ended there, before its last line
      const fs::path manifest = game_ / L"Kavrin Dub-Sub_manifest.json";
      if (fs::exists(manifest)) {
        auto read = read_manifest(testkit::read_file(manifest));
        EXPECT_TRUE(read) << read.error();
      }
      ASSERT_EQ(uninstall_mod(utf8_of(exe_), "FULL_TR"), "");
      EXPECT_EQ(testkit::snapshot(game_), pristine);
      EXPECT_LE(downloads_left().size(), 1u);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    copy_tree(start, game_);
    const auto lines = install(payload);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kFinished);
    EXPECT_TRUE(downloads_left().empty());
  }

  // On the prefix's C: drive (the user's temporary folder), not the build tree's Z:.
  static fs::path fresh_root() {
    wchar_t temp[MAX_PATH + 2];
    GetTempPathW(MAX_PATH + 2, temp);
    std::mt19937_64 rng{std::random_device{}()};
    return fs::path(temp) / path_from_utf8(fmt::format("kavrin-killed-{:016x}", rng()));
  }

  const fs::path root_ = fresh_root();
  const fs::path game_ = root_ / L"Oyunlar" / L"Örnek Oyun";
  const fs::path exe_ = game_ / L"Game.exe";
  std::optional<testkit::ScopedEnv> tmp_env_, temp_env_;
  // Left running when the test ends: a killed process's connection can stay open under Wine,
  // and the server's end would wait for it for good.
  testkit::FolderServer* server_ =
      new testkit::FolderServer(root_ / L"srv", [](const fs::path& file, testkit::HttpReply& r) {
        r.send(testkit::http_head(200, fs::file_size(file)));
        r.send_file(file);
      });
};

TEST_F(WindowsKilledInstall, EndedAtRandomPointsThenUninstalledLeavesTheGameAsItWas) {
  const json payload = build_game_and_archives(5, "v5");
  const fs::path start = root_ / L"pristine";
  copy_tree(game_, start);
  const Tree pristine = testkit::snapshot(game_);
  // One whole run to count its lines, and to see that it ends well.
  const auto whole = install(payload);
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(whole.back(), kFinished);
  ASSERT_EQ(uninstall_mod(utf8_of(exe_), "FULL_TR"), "");
  ASSERT_EQ(testkit::snapshot(game_), pristine);
  kill_and_uninstall(payload, start, pristine, whole.size(), 10, seed());
}

TEST_F(WindowsKilledInstall, AnUpdateEndedAtRandomPointsThenUninstalledLeavesTheGameAsItWas) {
  const json v1 = build_game_and_archives(1, "v1");
  const Tree pristine = testkit::snapshot(game_);
  ASSERT_EQ(install(v1).back(), kFinished);
  const fs::path with_v1 = root_ / L"with-v1";
  copy_tree(game_, with_v1);
  const json v2 = build_game_and_archives(2, "v2");
  const auto whole = install(v2);
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(whole.back(), kFinished);
  ASSERT_EQ(uninstall_mod(utf8_of(exe_), "FULL_TR"), "");
  ASSERT_EQ(testkit::snapshot(game_), pristine);
  kill_and_uninstall(v2, with_v1, pristine, whole.size(), 6, seed());
}

}  // namespace
}  // namespace kavrin::installer
