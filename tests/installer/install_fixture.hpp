// What the whole-install tests share: a game folder with its private temporary base, a loopback
// server that serves archives built at test time, an application whose events are recorded,
// and the event stream written out as text lines so a failing test shows the whole run.
#pragma once

#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/events.hpp"
#include "installer/install.hpp"
#include "installer/payload.hpp"
#include "testkit/http_server.hpp"
#include "testkit/testkit.hpp"
#include "testkit/zip_builder.hpp"

namespace kavrin::installer::testing {

namespace fs = std::filesystem;

using testkit::snapshot;

// The entries in which two snapshots differ, for failure messages.
inline std::string tree_diff(const std::map<std::string, std::string>& got,
                             const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [k, v] : got) {
    auto it = want.find(k);
    if (it == want.end())
      out += fmt::format("  extra {}\n", k);
    else if (it->second != v)
      out += fmt::format("  changed {}: {:?} instead of {:?}\n", k, v.substr(0, 60),
                         it->second.substr(0, 60));
  }
  for (const auto& [k, v] : want)
    if (got.count(k) == 0) out += fmt::format("  missing {}\n", k);
  return out;
}

// One SHA-256 over a snapshot: paths and contents, length-prefixed.
inline std::string digest(const std::map<std::string, std::string>& tree) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  for (const auto& [path, content] : tree) {
    for (const std::string* part : {&path, &content}) {
      std::uint64_t n = part->size();
      crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
      crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(part->data()), n);
    }
  }
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, out);
  std::string hex;
  for (unsigned char b : out) hex += fmt::format("{:02x}", b);
  return hex;
}

// An event as one line: a log line as it is, "%N" for progress, "ERROR: …", "finished N".
inline std::string event_line(std::string_view name, const json& payload) {
  if (name == "packer-log") return payload.get<std::string>();
  if (name == "download-progress") return fmt::format("%{}", payload.get<std::uint64_t>());
  if (name == "packer-error") return "ERROR: " + payload.get<std::string>();
  if (name == "packer-finished") return fmt::format("finished {}", payload.dump());
  return fmt::format("{} {}", name, payload.dump());
}

inline const std::string kStart =
    " ⬇️ Bulut sunucusundan veriler çekiliyor (İndirme başladı)...";
inline const std::string kFetched = " 📦 İndirme tamamlandı, arşiv okunuyor...";
inline const std::string kDone = "[TAMAMLANDI] Kurulum başarıyla bitti!";
inline const std::string kFailed =
    "[KRİTİK HATA] Kurulum tamamlanamadı: bazı adımlar başarısız oldu (ayrıntılar yukarıda). "
    "Yerleştirilen dosyalar kayıtlı; mod kaldırılarak geri alınabilir.";
inline const std::string kCleanStart =
    "[ÇÖP TOPLAMA] Önceki sürüme ait yetim dosyalar temizleniyor...";
inline const std::string kCleanEnd = "[ÇÖP TOPLAMA] Temizlik tamamlandı ✅";
inline std::string placed(std::string_view rel) {
  return fmt::format(" 📄 Yerleştiriliyor: {}", rel);
}
inline std::string layer_done(int count) {
  return fmt::format(" ✅ Katman başarıyla işlendi (Toplam {} dosya aktarıldı).", count);
}

// The lines the stand-in sealer prints for one game executable path.
inline std::vector<std::string> standin_lines(std::string_view sealer, const fs::path& exe) {
  return {fmt::format("[PACKER] {} (yer tutucu) başladı", sealer), "[PACKER] Argüman sayısı: 1",
          fmt::format("[PACKER] Argüman 1: {}", exe.string()),
          fmt::format("[PACKER] Oyun dosyası {}", fs::exists(exe) ? "bulundu" : "bulunamadı"),
          "[PACKER] Hiçbir dosya değiştirilmedi."};
}

// A test's own root for installer tests: a private TMPDIR, the game folder, and a loopback server
// of the archives under "srv", answered by `reply`; no proxy from the environment.
class ArchiveRootTest : public ::testing::Test {
 protected:
  ArchiveRootTest(const fs::path& game, testkit::FolderServer::FileReply reply)
      : game_(root_ / game), server_(root_ / "srv", std::move(reply)) {}

  void SetUp() override {
    testkit::clear_proxy_environment();
    fs::create_directories(root_ / "tmp");
    tmpdir_.emplace("TMPDIR", (root_ / "tmp").c_str());
    fs::create_directories(game_);
    fs::create_directories(root_ / "srv");
  }
  void TearDown() override { tmpdir_.reset(); }

  // Builds the archive under "srv" and returns its URL.
  std::string publish(const std::string& name, const std::vector<testkit::ZipItem>& items) {
    testkit::write_zip(root_ / "srv" / name, items);
    return server_.url("/" + name);
  }
  void serve(testkit::HttpHandler route) { server_.serve(std::move(route)); }

  testkit::TempDir root_;
  fs::path game_;
  std::optional<testkit::ScopedEnv> tmpdir_;
  testkit::FolderServer server_;
};

// Archives are served with their length, in two halves with a pause between them, so the
// progress is 50-ish, 100, 100.
class InstallFixture : public ArchiveRootTest {
 protected:
  InstallFixture() : ArchiveRootTest(fs::path("Oyunlar") / "Örnek Oyun", send_in_halves) {}

  static void send_in_halves(const fs::path& file, testkit::HttpReply& reply) {
    const std::string bytes = testkit::read_file(file);
    const std::size_t half = bytes.size() / 2;
    reply.send(testkit::http_head(200, bytes.size()) + bytes.substr(0, half));
    reply.pause(std::chrono::milliseconds(120));
    reply.send(bytes.substr(half));
  }

  void SetUp() override {
    ArchiveRootTest::SetUp();
    app_.resource_dir_ = fs::path(KAVRIN_BINARY_DIR) / "resources";
  }
  void TearDown() override {
    wait_for_workers();
    ArchiveRootTest::TearDown();
  }

  static void wait_for_workers() {
    for (int i = 0; i < 3000 && running_install_workers() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  InstallPayload payload(const std::string& mod_type = "FULL_TR", std::uint32_t version = 2) {
    InstallPayload p;
    p.filters = {true, true, true};
    p.gameExePath = exe_.string();
    p.modType = mod_type;
    p.teamInfo = "Kavrin Ekibi — çeviri: Ayşe, seslendirme: İsmail";
    p.versionName = fmt::format("v{}.0", version);
    p.versionId = version;
    p.serverTime = "2025-01-02T03:04:05Z";
    return p;
  }

  // Runs one install to its end and returns the events it sent, as lines.
  std::vector<std::string> install(InstallPayload p) {
    const std::size_t before = sink_.events().size();
    Status st = download_and_install(app_, std::move(p));
    EXPECT_EQ(st, "");
    if (!st.empty()) return {};
    for (int i = 0; i < 3000; ++i) {
      auto events = sink_.events();
      bool finished = false;
      for (std::size_t k = before; k < events.size(); ++k)
        finished = finished || events[k].name == "packer-finished";
      if (finished && running_install_workers() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> out;
    auto events = sink_.events();
    for (std::size_t k = before; k < events.size(); ++k)
      out.push_back(event_line(events[k].name, events[k].payload));
    return out;
  }

  // The progress lines one archive of this size gives when sent in two halves.
  static std::vector<std::string> progress_of(std::uint64_t size) {
    std::vector<std::string> out;
    auto half = static_cast<std::uint64_t>(static_cast<double>(size / 2) / size * 100.0);
    if (half > 0) out.push_back(fmt::format("%{}", half));
    out.push_back("%100");
    out.push_back("%100");
    return out;
  }
  std::uint64_t size_of(const std::string& archive) const {
    return fs::file_size(root_ / "srv" / archive);
  }

  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    for (const auto& x : server_.seen()) out.push_back(x.target);
    return out;
  }

  fs::path exe_ = game_ / "Game.exe";
  RecordingSink sink_;
  HeadlessApp app_{sink_, {"kavrin"}};
};

}  // namespace kavrin::installer::testing
