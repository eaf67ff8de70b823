// Whole installs from the command line: `kavrin-invoke download_and_install` against the
// loopback server, an install killed with SIGKILL at random points and then uninstalled (the
// game folder must come back byte for byte), and writes refused to an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "install_fixture.hpp"
#include "installer/manifest.hpp"
#include "installer/uninstall.hpp"
#include "testkit/child_process.hpp"

namespace kavrin::installer::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using testkit::write_file;

struct ChildRun {
  std::vector<std::string> lines;  // stdout, line by line
  int status = 0;                  // as waitpid gives it
};

// Runs kavrin-invoke with `args`. `on_line` sees each line as it arrives and may return false
// to have the child killed with SIGKILL on the spot. With `as_nobody` the child drops to the
// unprivileged user before it starts.
ChildRun run_invoke(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env,
                    const std::function<bool(const std::string&)>& on_line = {},
                    bool as_nobody = false) {
  std::vector<std::string> argv_s = {std::string(KAVRIN_BINARY_DIR) + "/kavrin-invoke"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> extra;
  for (const auto& [k, v] : env) extra.push_back(k + "=" + v);
  std::vector<std::string> env_s = testkit::environment_with(extra);
  const std::vector<char*> argv = testkit::exec_vector(argv_s);
  const std::vector<char*> envp = testkit::exec_vector(env_s);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::dup2(fds[1], 1);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // Opened before the privileges go: the build folder may sit under a folder only its
    // owner can enter (a CI checkout in a private temporary folder).
    int program = ::open(argv[0], O_RDONLY | O_CLOEXEC);
    if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(126);
    ::fexecve(program, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ChildRun run;
  std::string pending;
  char buf[4096];
  bool killed = false;
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while (!killed && (nl = pending.find('\n')) != std::string::npos) {
      run.lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      if (on_line && !on_line(run.lines.back())) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  ::close(fds[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

// {"ok":…} stays as it is; {"event":…,"payload":…} becomes its event line.
std::vector<std::string> readable(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    auto j = json::parse(l, nullptr, false);
    if (j.is_object() && j.contains("event"))
      out.push_back(event_line(j["event"].get<std::string>(), j["payload"]));
    else
      out.push_back(l);
  }
  return out;
}

class InstallCli : public InstallFixture {
 protected:
  std::vector<std::pair<std::string, std::string>> child_env() const {
    return {{"TMPDIR", (root_ / "tmp").string()},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
            {"KAVRIN_RESOURCE_DIR", std::string(KAVRIN_BINARY_DIR) + "/resources"},
            {"LC_ALL", "C.UTF-8"}};
  }

  static std::string payload_arg(const InstallPayload& p) {
    json urls = json::object();
    if (p.urls.base) urls["base"] = *p.urls.base;
    urls["versionPatches"] = p.urls.versionPatches;
    urls["hotfixes"] = p.urls.hotfixes;
    json inventory = json::array();
    for (const auto& f : p.inventory)
      inventory.push_back({{"path", f.path}, {"hash", f.hash}, {"type", f.type}});
    json j = {{"payload",
               {{"urls", urls},
                {"inventory", inventory},
                {"filters",
                 {{"text", p.filters.text}, {"audio", p.filters.audio}, {"art", p.filters.art}}},
                {"gameExePath", p.gameExePath},
                {"modType", p.modType},
                {"teamInfo", p.teamInfo},
                {"versionName", p.versionName},
                {"versionId", json::number_unsigned_t{p.versionId}},
                {"serverTime", p.serverTime},
                {"isManual", p.isManual}}}};
    return j.dump();
  }

  ChildRun install_cli(const InstallPayload& p,
                       const std::function<bool(const std::string&)>& on_line = {},
                       bool as_nobody = false) {
    return run_invoke({"--wait-event", "packer-finished", "--timeout", "120",
                       "download_and_install", payload_arg(p)},
                      child_env(), on_line, as_nobody);
  }

  // A Unity game with originals, and three layers that overwrite some of them and add many
  // files in new folders.
  InstallPayload build_game_and_archives(std::uint32_t version, const std::string& tag) {
    if (!fs::exists(exe_)) {
      write_file(exe_, "oyun");
      write_file(game_ / "Game_Data/level0", "seviye");
      for (int i = 0; i < 40; ++i)
        write_file(game_ / fmt::format("Data/Orijinal/o{:02}.txt", i),
                   fmt::format("orijinal {}", i));
    }
    std::vector<testkit::ZipItem> base, patch, hotfix;
    for (int i = 0; i < 30; ++i)
      base.push_back({fmt::format("Data/Orijinal/o{:02}.txt", i), fmt::format("{} tr {}", tag, i)});
    for (int i = 0; i < 240; ++i)
      base.push_back({fmt::format("Yeni/{}-{:02}/dosya{:03}.txt", tag, i % 12, i),
                      std::string(512 + i * 7, static_cast<char>('a' + i % 26))});
    for (int i = 25; i < 40; ++i)
      patch.push_back(
          {fmt::format("Data/Orijinal/o{:02}.txt", i), fmt::format("{} yama {}", tag, i)});
    for (int i = 0; i < 40; ++i)
      patch.push_back({fmt::format("Yeni/{}-{:02}/dosya{:03}.txt", tag, i % 12, i * 5), "yamalı"});
    for (int i = 0; i < 20; ++i)
      hotfix.push_back({fmt::format("Data/Orijinal/o{:02}.txt", i * 2), "hotfix"});
    hotfix.push_back({"Data/Orijinal/yok.txt", "eşleşmez"});
    InstallPayload p = payload("FULL_TR", version);
    p.urls.base = publish(tag + "-base.zip", base);
    p.urls.versionPatches = {publish(tag + "-patch.zip", patch)};
    p.urls.hotfixes = {publish(tag + "-hotfix.zip", hotfix)};
    for (int i = 0; i < 35; ++i)
      p.inventory.push_back({fmt::format("data/orijinal/o{:02}.txt", i), "h", "TEXT"});
    for (int i = 0; i < 240; i += 2)
      p.inventory.push_back(
          {fmt::format("yeni/{}-{:02}/dosya{:03}.txt", tag, i % 12, i), "h", "UNKNOWN"});
    return p;
  }

  void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  // The downloads in the private work base (its "locks/" folder holds only lock files).
  std::vector<std::string> downloads_left() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e :
         fs::directory_iterator(root_ / "tmp" / fmt::format("kavrin-{}", ::geteuid()), ec))
      if (e.path().filename() != "locks") out.push_back(e.path().filename().string());
    return out;
  }

  // Installs `p` over `start` killed after line `kill_at`, uninstalls, and checks the game
  // folder against `pristine`. Each install first sweeps what the killed one before it left,
  // so at most one download is ever left over, and none after a whole run.
  void kill_and_uninstall(const InstallPayload& p, const fs::path& start,
                          const std::map<std::string, std::string>& pristine, std::size_t total,
                          int points, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < points; ++round) {
      copy_tree(start, game_);
      // After one of its lines, from the command's answer to the line before the last.
      const std::size_t kill_at = std::uniform_int_distribution<std::size_t>(1, total - 1)(rng);
      const int delay_us = std::uniform_int_distribution<int>(0, 3000)(rng);
      SCOPED_TRACE(fmt::format("seed {} round {}: killed after line {} of {} (+{} µs)", seed, round,
                               kill_at, total, delay_us));
      std::size_t seen = 0;
      install_cli(p, [&](const std::string&) {
        if (++seen < kill_at) return true;
        ::usleep(delay_us);
        return false;
      });
      // Never a torn manifest: the old one, an in-progress one, or the new one.
      const fs::path manifest = game_ / "Kavrin Dub-Sub_manifest.json";
      if (fs::exists(manifest)) {
        auto read = read_manifest(testkit::read_file(manifest));
        EXPECT_TRUE(read) << read.error();
      }
      ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
      const auto after = snapshot(game_);
      EXPECT_EQ(digest(after), digest(pristine));
      ASSERT_EQ(after, pristine) << tree_diff(after, pristine);
      EXPECT_LE(downloads_left().size(), 1u);
    }
    copy_tree(start, game_);
    ASSERT_EQ(readable(install_cli(p).lines).back(), "finished 0");
    EXPECT_THAT(downloads_left(), ::testing::IsEmpty());
  }
};

TEST_F(InstallCli, FullInstallFromTheCommandLine) {
  write_file(exe_, "oyun");
  fs::create_directories(game_ / "Game_Data");
  write_file(game_ / "Data/tr.txt", "ingilizce");
  InstallPayload p = payload();
  p.urls.base = publish("base.zip", {{"Data/tr.txt", "türkçe"}, {"Data/ek.txt", "ek"}});
  p.urls.hotfixes = {publish("hf.zip", {{"Data/ek.txt", "düzeltildi"}})};
  auto run = install_cli(p);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  std::vector<std::string> want = {R"({"ok":null})", "[KATMAN 1] Ana paket kuruluyor...", kStart};
  for (auto& l : progress_of(size_of("base.zip"))) want.push_back(l);
  for (const std::string& l :
       {kFetched, placed("Data/tr.txt"), placed("Data/ek.txt"), layer_done(2), kCleanStart,
        kCleanEnd, std::string("[KATMAN 3] Hotfix uygulanıyor (1/1)..."), kStart})
    want.push_back(l);
  for (auto& l : progress_of(size_of("hf.zip"))) want.push_back(l);
  for (const std::string& l :
       {kFetched, placed("Data/ek.txt"), layer_done(1),
        std::string("[SİSTEM] Unity motoru algılandı, mühürleme işlemi hazırlanıyor..."),
        fmt::format("[SİSTEM] Mühürleyici çalıştırılıyor: Kavrin Packer.exe \"{}\"",
                    exe_.string())})
    want.push_back(l);
  for (auto& l : standin_lines("Kavrin Packer.exe", exe_)) want.push_back(l);
  want.push_back(kDone);
  want.push_back("finished 0");
  EXPECT_THAT(readable(run.lines), ElementsAreArray(want));
  EXPECT_EQ(testkit::read_file(game_ / "Data/ek.txt"), "düzeltildi");
  EXPECT_EQ(testkit::read_file(game_ / "Data/tr.txt.kavrin.bak"), "ingilizce");
  EXPECT_EQ(testkit::read_file(game_ / "Kavrin Dub-Sub.txt"), p.teamInfo);
}

// The per-file lines are written without a json value: byte for byte what the library writes
// for the same event, whatever the names hold.
TEST_F(InstallCli, LinesOfAwkwardNamesAreTheLibrarysOwnJson) {
  write_file(exe_, "oyun");
  // Names the reader takes (no control bytes, valid UTF-8); the unit table has the others.
  const std::vector<std::string> names = {"Data/tırnak \"iç\".txt", "Data/Çay ğüşİı 日本 🎮.txt",
                                          "Data/ters {}[]\x7f.txt"};
  std::vector<testkit::ZipItem> items;
  for (const auto& n : names) items.push_back({n, "x"});
  InstallPayload p = payload();
  p.urls.base = publish("base.zip", items);
  // A hotfix line names the entry as stored, backslashes and all.
  p.urls.hotfixes = {publish("hf.zip", {{"Yok\\dosya \"x\".txt", "x"}})};
  auto run = install_cli(p);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  std::vector<std::string> texts;
  for (const auto& l : run.lines) {
    auto j = json::parse(l, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << l;
    EXPECT_EQ(dump_compact(j), l);
    if (j.contains("payload") && j["payload"].is_string())
      texts.push_back(j["payload"].get<std::string>());
  }
  std::size_t placed_count = 0;
  for (const auto& t : texts) placed_count += t.starts_with(" 📄 ") ? 1 : 0;
  EXPECT_EQ(placed_count, names.size());
  for (const auto& n : names) EXPECT_THAT(texts, Contains(placed(n)));
  EXPECT_THAT(texts, Contains(" ⚠️ Atlandı (Eşleşme Bulunamadı): Yok\\dosya \"x\".txt"));
}

TEST_F(InstallCli, KilledAtRandomPointsThenUninstalledLeavesTheGameAsItWas) {
  InstallPayload p = build_game_and_archives(5, "v5");
  const fs::path start = root_ / "pristine";
  copy_tree(game_, start);
  const auto pristine = snapshot(game_);
  // One whole run to count its lines, and to see that it ends well.
  auto whole = install_cli(p);
  ASSERT_FALSE(whole.lines.empty());
  ASSERT_EQ(readable(whole.lines).back(), "finished 0");
  ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  ASSERT_EQ(snapshot(game_), pristine);

  const std::uint32_t seed = std::random_device{}();
  kill_and_uninstall(p, start, pristine, whole.lines.size(), 20, seed);
}

TEST_F(InstallCli, UpdateKilledAtRandomPointsThenUninstalledLeavesTheGameAsItWas) {
  InstallPayload v1 = build_game_and_archives(1, "v1");
  const auto pristine = snapshot(game_);
  auto first = install_cli(v1);
  ASSERT_EQ(readable(first.lines).back(), "finished 0");
  const fs::path with_v1 = root_ / "with-v1";
  copy_tree(game_, with_v1);

  InstallPayload v2 = build_game_and_archives(2, "v2");
  auto whole = install_cli(v2);
  ASSERT_EQ(readable(whole.lines).back(), "finished 0");
  ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  ASSERT_EQ(snapshot(game_), pristine) << tree_diff(snapshot(game_), pristine);

  const std::uint32_t seed = std::random_device{}();
  kill_and_uninstall(v2, with_v1, pristine, whole.lines.size(), 10, seed);
}

TEST_F(InstallCli, TwoProcessesNeverWorkInOneFolderAtOnce) {
  InstallPayload p = build_game_and_archives(3, "v3");
  const auto pristine = snapshot(game_);
  // The first install's base download waits until the other processes have been turned away.
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, release = false;
  const std::string base_target = "/v3-base.zip";
  serve([&](const testkit::HttpExchange& x, testkit::HttpReply& reply) {
    if (x.target == base_target) {
      std::unique_lock lock(mu);
      arrived = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
    }
    const fs::path file = root_ / "srv" / x.target.substr(1);
    reply.send(testkit::http_head(200, fs::file_size(file)));
    reply.send_file(file);
  });
  ChildRun first;
  std::thread runner([&] { first = install_cli(p); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; }));
  }
  // Refused at once: nothing to wait for.
  auto second = run_invoke({"download_and_install", payload_arg(p)}, child_env());
  EXPECT_EQ(readable(second.lines),
            std::vector<std::string>{R"({"err":"Bu oyun klasöründe zaten bir kurulum sürüyor."})"});
  EXPECT_EQ(WEXITSTATUS(second.status), 1);
  json args = {{"gameExePath", exe_.string()}, {"modType", "FULL_TR"}};
  auto remove = run_invoke({"uninstall_mod", args.dump()}, child_env());
  EXPECT_EQ(readable(remove.lines),
            std::vector<std::string>{R"({"err":"Bu oyun klasöründe zaten bir kurulum sürüyor."})"});
  // And this process, beside them.
  EXPECT_EQ(uninstall_mod(exe_.string(), "FULL_TR"),
            "Bu oyun klasöründe zaten bir kurulum sürüyor.");
  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  runner.join();
  ASSERT_EQ(readable(first.lines).back(), "finished 0");
  ASSERT_EQ(uninstall_mod(exe_.string(), "FULL_TR"), "");
  EXPECT_EQ(digest(snapshot(game_)), digest(pristine)) << tree_diff(snapshot(game_), pristine);
}

TEST_F(InstallCli, RefusedWritesSayWhy) {
  write_file(exe_, "oyun");
  const bool root = ::geteuid() == 0;
  if (root) {
    // The unprivileged child must reach the folder, and be refused inside it.
    for (fs::path p = game_; p != root_.path().parent_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    // Its temporary folder is shared like /tmp, so it can make its private work base there.
    ::chmod((root_ / "tmp").c_str(), 01777);
  } else {
    ::chmod(game_.c_str(), 0555);
  }
  auto run = install_cli(payload(), {}, root);
  ::chmod(game_.c_str(), 0755);
  const std::string permission =
      "ERROR: YETKİ HATASI: Kavrin'nun oyun klasörüne dosya yazma izni yok. Lütfen uygulamayı "
      "'Yönetici Olarak Çalıştır'mayı deneyin.";
  EXPECT_THAT(readable(run.lines),
              ElementsAreArray(std::vector<std::string>{
                  R"({"ok":null})", kCleanStart, kCleanEnd, permission,
                  " ❌ MANIFEST YAZMA HATASI: Permission denied", permission,
                  " ❌ INFO YAZMA HATASI: Permission denied", kFailed, "finished 1"}));
  EXPECT_FALSE(fs::exists(game_ / "Kavrin Dub-Sub_manifest.json"));
}

}  // namespace
}  // namespace kavrin::installer::testing
