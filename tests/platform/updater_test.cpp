// The self-updater: version order, the feed, and whole installs from an https server on
// loopback with a certificate, keys and signatures made at test time.
#include "platform/updater.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "minisign_tool.hpp"
#include "platform/minisign.hpp"
#include "testkit/tls_server.hpp"

namespace kavrin::platform {
namespace {

namespace fs = std::filesystem;

// Each list entry precedes the next, and each neighbour shows a rule: "alpha" comes before
// "alpha.1" because it has fewer parts, "beta.2" before "beta.11" and 0.2.0 before 0.10.0 because
// numbers are compared as numbers, and "rc.1" before the plain 0.1.0 because a pre-release comes
// before its release.
TEST(UpdaterVersions, OrderBySemanticVersionPrecedence) {
  const char* ascending[] = {"0.0.9",        "0.1.0-alpha",   "0.1.0-alpha.1", "0.1.0-alpha.beta",
                             "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",    "0.1.0",
                             "0.1.1",        "0.2.0",         "0.10.0",        "1.0.0"};
  // Takes all 144 pairs of the twelve versions, so each comparison is also made the other way
  // round and each version is compared with itself.
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      auto a = parse_version(ascending[i]), b = parse_version(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare_versions(*a, *b), expected) << ascending[i] << " vs " << ascending[j];
    }
  // A leading "v" is accepted, and the build part after "+" does not count in the order.
  EXPECT_EQ(compare_versions(*parse_version("v0.2.0+build.7"), *parse_version("0.2.0")), 0);
  for (const char* bad :
       {"", "0.2", "0.2.0.1", "01.2.0", "a.b.c", "0.2.0-", "0.2.0-a..b", "-1.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterFeed, OffersOnlyANewerVersionWithAPackageForThisPlatform) {
  const std::string feed = R"({
    "version": "v0.2.0", "notes": "Yenilikler", "pub_date": "2025-05-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://cdn.kavrin.app/hub-updates/kavrin-0.2.0", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://cdn.kavrin.app/hub-updates/kavrin-0.2.0.exe", "signature": "d2lu"}
    }})";
  // The result has two layers: the outer one holds an error text if the feed cannot be used, the
  // inner one is empty if the feed is sound but offers nothing newer. Both are asserted before the
  // fields are read.
  auto found = read_update_feed(feed, "0.1.0", "linux-x86_64");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  // The "v" of the feed is dropped, so later comparisons and messages see the bare number.
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->current_version, "0.1.0");
  EXPECT_EQ((*found)->url, "https://cdn.kavrin.app/hub-updates/kavrin-0.2.0");
  EXPECT_EQ((*found)->signature, "c2ln");
  EXPECT_EQ((*found)->body, "Yenilikler");

  // The same version, or an older one, is no update: never a downgrade.
  for (const char* current : {"0.2.0", "0.3.0", "1.0.0"})
    EXPECT_FALSE(*read_update_feed(feed, current, "linux-x86_64")) << current;
  // A release candidate counts as older than its release, so its users are offered 0.2.0.
  EXPECT_TRUE(*read_update_feed(feed, "0.2.0-rc.1", "linux-x86_64"));

  // A feed may also carry the address and signature at its top level, without a list of platforms.
  auto flat = read_update_feed(R"({"version":"0.2.0","url":"https://x/p","signature":"s"})",
                               "0.1.0", "linux-x86_64");
  ASSERT_TRUE(flat && *flat);
  EXPECT_EQ((*flat)->url, "https://x/p");

  // A newer version without a package for this system is an error with its own text, not a quiet
  // "no update".
  EXPECT_EQ(read_update_feed(feed, "0.1.0", "linux-aarch64").error(),
            "Güncelleme bilgisinde bu sistem (linux-aarch64) için bir paket yok; daha sonra tekrar "
            "deneyin");
  EXPECT_FALSE(read_update_feed(R"({"version":"latest"})", "0.1.0", "linux-x86_64"));
  EXPECT_FALSE(read_update_feed("[]", "0.1.0", "linux-x86_64"));
  EXPECT_FALSE(
      read_update_feed(R"({"version":"0.2.0","version":"0.3.0"})", "0.1.0", "linux-x86_64"));
}

// ---- whole installs over https ----

constexpr const char* kFeedServer = R"(
import http.server, ssl, sys, os
root, log = sys.argv[3], sys.argv[4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        if self.path.startswith("/hop?to="):  # a redirect to wherever `to` says
            self.send_response(302)
            self.send_header("Location", self.path[len("/hop?to="):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
)";

// Sets up one whole update for each test: two key pairs, a certificate, an https server over a
// temporary site folder, an installed program and its replacement. A test signs the package,
// publishes a feed that carries the signature, and calls install, which goes through the same
// check and download steps as the updater's callers. The server logs each GET path, so a test can
// tell a refusal made before the download from one made after it.
class UpdaterInstall : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test goes on without keys.
    if (!testing_keys::have_minisign()) GTEST_SKIP() << "the minisign tool is not installed";
    key_ = testing_keys::make_key_pair(dir_.path(), "release");
    other_ = testing_keys::make_key_pair(dir_.path(), "other");
    // The certificate has to name the address used in base_, or the client would reject the
    // connection.
    ASSERT_TRUE(testkit::make_certificate(dir_.path(), "tls", "IP:127.0.0.1"));
    fs::create_directories(dir_ / "site" / "hub-updates");
    // The site folder and the certificate files must exist by now. The port is known only once the
    // server runs, so base_ is built after it.
    server_.emplace(
        kFeedServer, dir_ / "tls.pem", dir_ / "tls.key",
        std::vector<std::string>{(dir_ / "site").string(), (dir_ / "requests.log").string()});
    ASSERT_GT(server_->port(), 0);
    base_ = fmt::format("https://127.0.0.1:{}", server_->port());

    // The installed program, and the package that is to replace it.
    installed_ = "#!/bin/sh\necho 0.1.0\n";
    // 400,012 bytes in all: far above the 1000 byte limit that a later test sets, and easy to tell
    // from the short installed script.
    package_ = std::string(400'000, 'p') + "\necho 0.2.0\n";
    fs::create_directories(dir_ / "app");
    testkit::write_file(dir_ / "app" / "kavrin", installed_);
    fs::permissions(dir_ / "app" / "kavrin", fs::perms(0755));
    testkit::write_file(dir_ / "site" / "hub-updates" / "kavrin-0.2.0", package_);
  }

  // Writes a feed for `version` whose package carries `signature` (the signature file's text).
  void publish(const std::string& version, const std::string& signature,
               const std::string& file = "kavrin-0.2.0") {
    json feed = json::object();
    feed["version"] = version;
    // The feed lists just the system the test runs on, under the name the updater itself gives it.
    // The signature file's whole text, comments included, travels as base64 in one field.
    feed["platforms"] = {
        {std::string(update_target()),
         {{"url", base_ + "/hub-updates/" + file}, {"signature", base64_encode(signature)}}}};
    testkit::write_file(dir_ / "site" / "hub-updates" / "update.json", feed.dump());
  }

  // An empty endpoint means the feed that publish writes. The result is a copy, so a test can
  // change one setting without touching the next install.
  UpdaterSettings settings(std::string endpoint = "") {
    UpdaterSettings s;
    s.endpoint = endpoint.empty() ? base_ + "/hub-updates/update.json" : endpoint;
    s.public_key = base64_encode(key_.public_text);
    s.current_version = "0.1.0";
    s.target = std::string(update_target());
    s.executable = dir_ / "app" / "kavrin";
#ifdef KAVRIN_TEST_BUILD
    // Lets the client accept the certificate made in SetUp. The field is used only in test builds,
    // and the tests that install are compiled under the same condition.
    s.client.extra_ca_file = dir_ / "tls.pem";
#endif
    return s;
  }

  std::string sign_package(const testing_keys::KeyPair& key,
                           const std::string& comment = "kavrin 0.2.0") {
    // Signs the file as it lies on disk at this moment, so a test that alters the package has to
    // sign before the change or put the old bytes back first. The comment carries the version that
    // the updater compares with the feed.
    return testing_keys::sign(key, dir_ / "site" / "hub-updates" / "kavrin-0.2.0", comment);
  }

  // Checks and installs; the events seen, or the failure.
  Status install(const UpdaterSettings& s, std::vector<std::string>* events = nullptr,
                 std::uint64_t* total = nullptr) {
    // Three kinds of result share one text: a failure message, "no update" made up here, or the
    // status of the install, which is empty on success.
    auto found = check_for_update(s);
    if (!found) return found.error();
    if (!*found) return "no update";
    DownloadEvents e;
    // A length the server does not announce is recorded as 0.
    e.started = [&](std::optional<std::uint64_t> length) {
      if (events) events->push_back(fmt::format("Started {}", length ? *length : 0));
    };
    // Each call brings the bytes added since the last one, not a running total, so they are
    // summed.
    e.progress = [&](std::uint64_t n) {
      if (total) *total += n;
    };
    e.finished = [&] {
      if (events) events->push_back("Finished");
    };
    return download_and_install(s, **found, e);
  }

  // The program folder holds the old program and nothing else.
  void expect_untouched() {
    EXPECT_EQ(testkit::read_file(dir_ / "app" / "kavrin"), installed_);
    // Counting the entries catches a partial download or a temporary file left beside the program.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "app")) ++entries;
    EXPECT_EQ(entries, 1u);
  }

  bool package_requested() {
    // Looks for the path as a whole line; the added newline lets the first line match too. A
    // request to /hop that merely contains the package address ends the same way but does not
    // count.
    return ("\n" + testkit::read_file(dir_ / "requests.log"))
               .find("\n/hub-updates/kavrin-0.2.0\n") != std::string::npos;
  }

  // Members are destroyed in reverse order, so the server is gone before the folder it serves is
  // removed. Keep the folder first.
  testkit::TempDir dir_;
  testing_keys::KeyPair key_, other_;
  std::optional<testkit::TlsServer> server_;
  std::string base_, installed_, package_;
};

#ifdef KAVRIN_TEST_BUILD
TEST_F(UpdaterInstall, AGoodlySignedNewerPackageReplacesTheProgram) {
  publish("0.2.0", sign_package(key_));
  std::vector<std::string> events;
  std::uint64_t total = 0;
  ASSERT_EQ(install(settings(), &events, &total), "");
  // Compared inside EXPECT_TRUE so that a mismatch does not print both files, some 400,000
  // characters.
  EXPECT_TRUE(testkit::read_file(dir_ / "app" / "kavrin") == package_);
  EXPECT_EQ(events,
            (std::vector<std::string>{fmt::format("Started {}", package_.size()), "Finished"}));
  EXPECT_EQ(total, package_.size());
  // The downloaded file must end up with the mode the old program had, or it could not be started.
  EXPECT_EQ(fs::status(dir_ / "app" / "kavrin").permissions() & fs::perms::all, fs::perms(0755));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "app")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(UpdaterInstall, AFailedCheckChangesNothing) {
  const std::string good = sign_package(key_);
  // A flipped byte in the package.
  publish("0.2.0", good);
  std::string flipped = package_;
  // Turns one "p" into "P" (0x70 to 0x50). The length stays the same, so only the signature can
  // reveal the change.
  flipped[1000] ^= 0x20;
  testkit::write_file(dir_ / "site" / "hub-updates" / "kavrin-0.2.0", flipped);
  EXPECT_EQ(install(settings()),
            "Güncellemenin imzası indirilen dosyayla eşleşmiyor; dosya bozuk ya da değiştirilmiş "
            "olabilir. Güncelleme kurulmadı, tekrar deneyebilirsiniz.");
  expect_untouched();
  // The original bytes go back before the next steps, which reuse the good signature and later
  // sign the file again with the other key.
  testkit::write_file(dir_ / "site" / "hub-updates" / "kavrin-0.2.0", package_);

  // A tampered trusted comment.
  std::string tampered = good;
  // Both texts are twelve characters long, so nothing but the comment changes: the package and its
  // own signature still match.
  tampered.replace(tampered.find("kavrin 0.2.0"), 12, "kavrin 9.9.9");
  publish("0.2.0", tampered);
  EXPECT_EQ(install(settings()),
            "Güncellemenin imzası doğrulanamadı: imzadaki güvenilir açıklama değiştirilmiş. "
            "Güncelleme kurulmadı.");
  expect_untouched();

  // Another key: refused before the package is even downloaded.
  testkit::write_file(dir_ / "requests.log", "");
  // The log was emptied just before, because the earlier steps did fetch the package and would
  // make the check below fail.
  publish("0.2.0", sign_package(other_));
  EXPECT_NE(install(settings()).find("başka bir anahtarla imzalanmış"), std::string::npos);
  EXPECT_FALSE(package_requested());
  expect_untouched();

  // The same version, or a feed over plain http.
  publish("0.1.0", good);
  EXPECT_EQ(install(settings()), "no update");
  // Nothing needs to listen on port 1: the address is refused for its scheme, as the text shows,
  // not for a failed connection.
  EXPECT_EQ(install(settings("http://127.0.0.1:1/hub-updates/update.json")),
            "Güncelleme bilgisi alınamadı: adresi güvenli (https) değil");
  // A feed the server does not have, and one whose certificate is not trusted: the client's
  // own text follows what could not be fetched.
  EXPECT_EQ(install(settings(base_ + "/hub-updates/missing.json")),
            "Güncelleme bilgisi alınamadı: sunucu 404 Not Found yanıtını verdi");
  UpdaterSettings untrusted = settings();
  untrusted.client.extra_ca_file.clear();
  const Status refused = install(untrusted);
  EXPECT_TRUE(refused.starts_with("Güncelleme bilgisi alınamadı: ")) << refused;
  // The wording after the prefix comes from the TLS client, so the test asks only that there is
  // some.
  EXPECT_GT(refused.size(), std::string_view("Güncelleme bilgisi alınamadı: ").size()) << refused;
  // A package address over http.
  json feed = json::object();
  // The feed itself still comes over https here, so this shows that the package address is checked
  // on its own.
  feed["version"] = "0.2.0";
  feed["url"] = "http://127.0.0.1:1/kavrin-0.2.0";
  feed["signature"] = base64_encode(good);
  testkit::write_file(dir_ / "site" / "hub-updates" / "update.json", feed.dump());
  EXPECT_EQ(install(settings()), "Güncelleme dosyası alınamadı: adresi güvenli (https) değil");
  // No key configured.
  publish("0.2.0", good);
  UpdaterSettings keyless = settings();
  keyless.public_key.clear();
  EXPECT_EQ(install(keyless),
            "Bu sürümde güncellemeleri doğrulayacak anahtar yok; güncelleme kurulamaz. "
            "Programın son sürümünü web sitesinden indirin.");
  // A missing package.
  publish("0.2.0", good, "missing");
  // The signature and version are good, so the install gets as far as the download and fails
  // there.
  EXPECT_EQ(install(settings()),
            "Güncelleme dosyası alınamadı: sunucu 404 Not Found yanıtını verdi");
  expect_untouched();
}

TEST_F(UpdaterInstall, TheSignatureBindsTheVersionAndEveryHopIsHttps) {
  struct Case {
    std::string comment;  // what the signer wrote into the trusted comment
    std::string feed_version;
    std::string error;
  };
  const Case cases[] = {
      // An older package signed with the right key, offered as a newer version.
      {"kavrin 0.0.9", "0.2.0",
       "Güncellemenin imzası 0.0.9 sürümü için, sunulan sürüm ise 0.2.0; güncelleme kurulmadı."},
      {"kavrin 0.1.0", "0.2.0",
       "Güncellemenin imzası 0.1.0 sürümü için, sunulan sürüm ise 0.2.0; güncelleme kurulmadı."},
      {"timestamp:1700000000\tfile:kavrin-0.2.0", "0.2.0",
       "Güncellemenin imzası bir sürüm belirtmiyor; güncelleme kurulmadı."},
  };
  // All cases sign the real package with the release key, so the version in the comment is all
  // that can be refused. The log is emptied each time to show that this happens before the
  // download.
  for (const auto& c : cases) {
    testkit::write_file(dir_ / "requests.log", "");
    publish(c.feed_version, sign_package(key_, c.comment));
    EXPECT_EQ(install(settings()), c.error) << c.comment;
    EXPECT_FALSE(package_requested()) << c.comment;
    expect_untouched();
  }
  // The version is the word after the program name and ends at the tab; "latest" in that place is
  // no version, so there is no result.
  EXPECT_EQ(signed_version("kavrin 0.2.0\thashed"), "0.2.0");
  EXPECT_FALSE(signed_version("kavrin latest"));

  // A package over the size limit, announced or not.
  const std::string good = sign_package(key_);
  publish("0.2.0", good);
  UpdaterSettings small = settings();
  // The package has 400,012 bytes, so it passes this limit many times over.
  small.max_package_bytes = 1000;
  EXPECT_EQ(install(small), "Güncelleme dosyası alınamadı: dosya 1000 bayttan büyük");
  expect_untouched();

  // A redirect to plain http is refused before it is followed; one to https is followed.
  testkit::write_file(dir_ / "requests.log", "");
  json feed = json::object();
  feed["version"] = "0.2.0";
  feed["signature"] = base64_encode(good);
  // The first address is https and only the target of the redirect is not, so the check has to be
  // made at the hop. The target uses the server's own port, and a request in plain http there
  // would not be logged either.
  feed["url"] = base_ + "/hop?to=http://127.0.0.1:" + std::to_string(server_->port()) +
                "/hub-updates/kavrin-0.2.0";
  testkit::write_file(dir_ / "site" / "hub-updates" / "update.json", feed.dump());
  EXPECT_EQ(install(settings()),
            "Güncelleme dosyası alınamadı: güvenli olmayan (https dışı) bir adrese yönlendirildi");
  EXPECT_FALSE(package_requested());
  expect_untouched();
  feed["url"] = base_ + "/hop?to=" + base_ + "/hub-updates/kavrin-0.2.0";
  testkit::write_file(dir_ / "site" / "hub-updates" / "update.json", feed.dump());
  // This step comes last because it replaces the program, after which expect_untouched would fail.
  EXPECT_EQ(install(settings()), "");
  EXPECT_TRUE(testkit::read_file(dir_ / "app" / "kavrin") == package_);
}
#endif

}  // namespace
}  // namespace kavrin::platform
