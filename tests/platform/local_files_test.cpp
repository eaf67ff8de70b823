// Local files by URL: the folder scope and the answers of the asset scheme, on real files.
#include "platform/local_files.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "core/http.hpp"
#include "platform/downloads.hpp"
#include "platform/local_server.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::platform {
namespace {

namespace fs = std::filesystem;

// The URL path convertFileSrc makes: "/" + encodeURIComponent(path).
std::string url_path(const fs::path& p) {
  std::string out = "/";
  for (unsigned char c : p.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

std::string header(const FileAnswer& a, std::string_view name) {
  for (const auto& h : a.headers)
    if (h.name == name) return h.value;
  return "";
}

std::string body(FileAnswer& a) {
  std::string out(a.length, '\0');
  EXPECT_EQ(::pread(a.fd, out.data(), out.size(), static_cast<off_t>(a.offset)),
            static_cast<ssize_t>(out.size()));
  ::close(a.fd);
  a.fd = -1;
  return out;
}

class LocalFiles : public testing::Test {
 protected:
  LocalFiles() {
    for (int i = 0; i < 1000; ++i) content_ += static_cast<char>('a' + i % 26);
    testkit::write_file(dir_ / "workspace" / "Videos" / "sahne 1.wav", content_);
    testkit::write_file(dir_ / "outside" / "secret.txt", "secret");
    testkit::write_file(dir_ / "picked" / "top.txt", "top");
    testkit::write_file(dir_ / "picked" / "deeper" / "below.txt", "below");
    fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "workspace" / "link.wav");
    scope_.allow(dir_ / "workspace", true);
    scope_.allow(dir_ / "picked", false);
  }

  FileAnswer get(const fs::path& p, std::string_view range = "", std::string_view method = "GET") {
    return answer_local_file(scope_, method, url_path(p), range, "kavrin-app://localhost");
  }

  testkit::TempDir dir_;
  FolderScope scope_;
  std::string content_;
};

TEST_F(LocalFiles, AFileInsideARegisteredFolderIsServedWhole) {
  FileAnswer a = get(dir_ / "workspace" / "Videos" / "sahne 1.wav");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(header(a, "Content-Type"), "audio/wav");
  EXPECT_EQ(header(a, "Accept-Ranges"), "bytes");
  EXPECT_EQ(header(a, "Content-Length"), "1000");
  EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "kavrin-app://localhost");
  EXPECT_EQ(body(a), content_);
}

TEST_F(LocalFiles, ByteRangesAnswerPartialContentOrRangeNotSatisfiable) {
  const fs::path wav = dir_ / "workspace" / "Videos" / "sahne 1.wav";
  struct Case {
    const char* range;
    int status;
    const char* content_range;
    std::size_t first, length;
  };
  const Case cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-10", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=995-2000", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=5-1", 200, "", 0, 1000},      // malformed: ignored
      {"bytes=0-1,5-6", 200, "", 0, 1000},  // several ranges: the whole file
      {"items=0-1", 200, "", 0, 1000},
  };
  for (const auto& c : cases) {
    FileAnswer a = get(wav, c.range);
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(header(a, "Content-Range"), c.content_range) << c.range;
    if (a.status == 416) {
      EXPECT_EQ(a.fd, -1);
      continue;
    }
    EXPECT_EQ(header(a, "Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(body(a), content_.substr(c.first, c.length)) << c.range;
  }
  FileAnswer head = get(wav, "bytes=10-19", "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.fd, -1);
  EXPECT_EQ(get(wav, "", "POST").status, 405);
}

TEST_F(LocalFiles, AnythingOutsideTheRegisteredFoldersIsForbidden) {
  EXPECT_EQ(get(dir_ / "outside" / "secret.txt").status, 403);
  EXPECT_EQ(get(dir_ / "workspace" / "link.wav").status, 403);  // a link that leads out
  EXPECT_EQ(get(dir_ / "workspace" / "Videos" / ".." / ".." / "outside" / "secret.txt").status,
            403);
  EXPECT_EQ(get(dir_ / "workspace").status, 403);  // a folder is not a file
  EXPECT_EQ(get(dir_ / "workspace" / "missing.wav").status, 404);
  EXPECT_EQ(answer_local_file(scope_, "GET", "/relative%2Fpath", "", "").status, 403);
  EXPECT_EQ(answer_local_file(scope_, "GET", "/%2Fetc%2Fpasswd", "", "").status, 403);
  EXPECT_EQ(answer_local_file(scope_, "GET", "/%2Ftmp%00x", "", "").status, 403);
  // A folder registered without its subfolders admits only what lies directly in it.
  EXPECT_EQ(get(dir_ / "picked" / "top.txt").status, 200);
  EXPECT_EQ(get(dir_ / "picked" / "deeper" / "below.txt").status, 403);
}

TEST_F(LocalFiles, FolderSourcesAndNewPaths) {
  FolderScope scope;
  fs::path later = dir_ / "later";
  EXPECT_EQ(scope.allow(later, true), "böyle bir klasör yok");  // not there yet: nothing added
  EXPECT_EQ(scope.entry_count(), 0u);
  testkit::write_file(later / "a.txt", "a");
  EXPECT_FALSE(scope.admits(later / "a.txt"));
  EXPECT_EQ(scope.allow(later, true), "");
  EXPECT_TRUE(scope.admits(later / "a.txt"));
  EXPECT_TRUE(scope.admits_new(later / "new" / "b.txt"));
  EXPECT_FALSE(scope.admits_new(later / ".." / "outside" / "x"));

  std::vector<fs::path> from_store;
  scope.add_source([&] { return from_store; });
  EXPECT_FALSE(scope.admits(dir_ / "outside" / "secret.txt"));
  from_store.push_back(dir_ / "outside");
  EXPECT_TRUE(scope.admits(dir_ / "outside" / "secret.txt"));
}

// The folders the page is never given: the root, the home folder and what holds it, and the
// program's own folders with whatever holds them or lies in them.
TEST_F(LocalFiles, FolderRulesRefuseRootHomeAndTheProgramsFolders) {
  const fs::path home = dir_ / "home" / "oyuncu";
  const fs::path data = home / ".local" / "share" / "app.kavrin.hub";
  const fs::path config = home / ".config" / "app.kavrin.hub";  // not made: still protected
  testkit::write_file(data / "cookies.json", "{}");
  testkit::write_file(home / "Belgeler" / "not.txt", "not");
  testkit::write_file(home / "Oyunlar" / "proje" / "a.wav", "a");
  fs::create_symlink(home, dir_ / "home-link");
  std::vector<std::pair<fs::path, std::string>> logged;
  FolderScope scope({home, {data, config}}, [&](const fs::path& p, const std::string& why) {
    logged.emplace_back(p, why);
  });
  struct Case {
    fs::path folder;
    std::string why;
  };
  const Case refused[] = {
      {"/", "dosya sisteminin kökü"},
      {home, "ev klasörünün kendisi"},
      {dir_ / "home-link", "ev klasörünün kendisi"},  // resolved first
      {home.parent_path(), "ev klasörünü içeriyor"},
      {home / ".local", "programın kendi klasörünü içeriyor: " + data.string()},
      {data, "programın kendi klasörünü içeriyor: " + data.string()},
      {home / ".local" / "share" / "app.kavrin.hub" / "webview", "böyle bir klasör yok"},
      {home / "missing", "böyle bir klasör yok"},
      {"relative/path", "tam bir yol değil"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(scope.allow(c.folder, true), c.why) << c.folder;
    EXPECT_EQ(folder_refusal({home, {data, config}}, c.folder), c.why) << c.folder;
  }
  fs::create_directories(data / "webview");
  EXPECT_EQ(scope.allow(data / "webview", true),
            "programın kendi klasörünün içinde: " + data.string());
  fs::create_directories(home / ".config");
  EXPECT_EQ(scope.allow(home / ".config", true),
            "programın kendi klasörünü içeriyor: " + config.string());
  EXPECT_EQ(scope.entry_count(), 0u);
  EXPECT_EQ(logged.size(), std::size(refused) + 1);  // once per folder: "webview" came twice

  EXPECT_FALSE(scope.admits(data / "cookies.json"));
  EXPECT_FALSE(scope.admits(home / "Belgeler" / "not.txt"));
  EXPECT_FALSE(scope.admits("/etc/passwd"));

  // A folder in the home folder is fine; registered again (each sync does) it stays one entry.
  EXPECT_EQ(scope.allow(home / "Oyunlar" / "proje", true), "");
  EXPECT_EQ(scope.allow(home / "Oyunlar" / "proje", true), "");
  EXPECT_EQ(scope.allow(home / "Oyunlar" / "proje", false), "");
  EXPECT_EQ(scope.entry_count(), 1u);
  EXPECT_TRUE(scope.admits(home / "Oyunlar" / "proje" / "a.wav"));

  // The path store's folders pass the same rules at every check, and are logged once.
  std::vector<fs::path> from_store{"/", home, home / ".local", home / "Oyunlar"};
  std::size_t store_logged = 0;
  FolderScope store({home, {data, config}},
                    [&](const fs::path&, const std::string&) { ++store_logged; });
  store.add_source([&] { return from_store; });
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(store.admits("/etc/passwd"));
    EXPECT_FALSE(store.admits(data / "cookies.json"));
    EXPECT_FALSE(store.admits(home / "Belgeler" / "not.txt"));
    EXPECT_TRUE(store.admits(home / "Oyunlar" / "proje" / "a.wav"));
  }
  EXPECT_EQ(store_logged, 3u);

  // A registered link that later points at the home folder no longer admits anything.
  fs::create_directories(dir_ / "elsewhere");
  testkit::write_file(dir_ / "elsewhere" / "x.txt", "x");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "moving");
  EXPECT_EQ(scope.allow(dir_ / "moving", true), "");
  EXPECT_TRUE(scope.admits(dir_ / "elsewhere" / "x.txt"));
  fs::remove(dir_ / "moving");
  fs::create_symlink(home, dir_ / "moving");
  EXPECT_FALSE(scope.admits(home / "Belgeler" / "not.txt"));
}

TEST_F(LocalFiles, TheLoopbackServerGivesTheSameAnswersToHoldersOfItsToken) {
  LocalFileServer server(scope_, "kavrin-app://localhost");
  ASSERT_FALSE(server.base().empty());
  const std::string base = server.base();
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:"));
  HttpClient client;
  auto get = [&](const std::string& url, HttpHeaders headers = {}) {
    HttpRequest req;
    req.url = url;
    req.headers = std::move(headers);
    req.max_redirects = 0;
    auto r = client.fetch(req);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : HttpResponse{};
  };
  const fs::path wav = dir_ / "workspace" / "Videos" / "sahne 1.wav";
  HttpResponse ranged = get(base + url_path(wav).substr(1), {{"Range", "bytes=10-19"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, content_.substr(10, 10));
  EXPECT_EQ(*find_header(ranged.headers, "Content-Range"), "bytes 10-19/1000");
  HttpResponse whole = get(base + url_path(wav).substr(1));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
  EXPECT_EQ(get(base + url_path(dir_ / "outside" / "secret.txt").substr(1)).status, 403);

  // Without the run's token, or with another one, nothing is served.
  const std::string origin = base.substr(0, base.find('/', 7));
  const std::string token = base.substr(origin.size() + 1, base.size() - origin.size() - 2);
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  for (const std::string& url : {origin + url_path(wav), origin + "/" + wrong + url_path(wav),
                                 origin + "/" + token.substr(1) + url_path(wav)})
    EXPECT_EQ(get(url).status, 403) << url;
  // A name that resolves to the loopback address is still not our host.
  EXPECT_EQ(get(base + url_path(wav).substr(1), {{"Host", "evil.example"}}).status, 403);
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// True when the server ends the connection within `ms` (reads its end of stream).
bool closed_by_server(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

TEST_F(LocalFiles, TheLoopbackServerLetsIdlePeersGoAndMakesRoomForNewOnes) {
  LocalFileServer server(scope_, "kavrin-app://localhost");
  const std::string base = server.base();
  ASSERT_FALSE(base.empty());
  const int port = std::stoi(base.substr(std::string("http://127.0.0.1:").size()));

  // A peer that sends half a head, and then nothing, is closed after a few seconds.
  int slow = connect_to(port);
  ASSERT_GT(::send(slow, "GET / HTTP/1.1\r\n", 16, 0), 0);
  EXPECT_TRUE(closed_by_server(slow, 15000));
  ::close(slow);

  // 64 idle connections fill the server; a media request still gets through, since an idle
  // one is let go for it.
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(connect_to(port));
  ::usleep(200 * 1000);
  HttpClient client;
  HttpRequest req;
  req.url = base + url_path(dir_ / "workspace" / "Videos" / "sahne 1.wav").substr(1);
  auto answer = client.fetch(req);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, content_);
  int reclaimed = 0;
  for (int fd : idle) {
    if (closed_by_server(fd, 0)) ++reclaimed;
    ::close(fd);
  }
  EXPECT_GE(reclaimed, 1);
}

TEST(Downloads, NamesAreBaseNamesAndNeverReplaceAFile) {
  const std::pair<const char*, const char*> names[] = {
      {"take_12.wav", "take_12.wav"},
      {"../../.bashrc", "bashrc"},
      {"a/b/c.mp3", "c.mp3"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {"  .  ", "download"},
      {"new\nline.txt", "newline.txt"},
  };
  for (const auto& [given, expected] : names)
    EXPECT_EQ(download_file_name(given), expected) << given;

  testkit::TempDir dir;
  EXPECT_EQ(unique_download_path(dir.path(), "a.wav"), dir / "a.wav");
  testkit::write_file(dir / "a.wav", "1");
  testkit::write_file(dir / "a (1).wav", "2");
  EXPECT_EQ(unique_download_path(dir.path(), "a.wav"), dir / "a (2).wav");
}

}  // namespace
}  // namespace kavrin::platform
