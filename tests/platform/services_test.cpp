// The smaller services: the file system within the folder scope, paths for the interface,
// the opener's scope and its link interception script, and relaunch.
#include "platform/services.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <map>

#include <fmt/format.h>

#include "core/files.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::platform {
namespace {

// Stands in for the running program: events go to the sink, the scope starts as a test sets it,
// and relaunch only counts, so the test process itself goes on. There is no window to hand out,
// though the label "main" is listed.
struct FakeHost : HostHandle {
  RecordingSink sink;
  FolderScope scope;
  std::filesystem::path data = "/data/app.kavrin.hub";
  int relaunches = 0;
  void emit(std::string_view event, const json& payload) override { sink.emit(event, payload); }
  std::filesystem::path app_data_dir() const override { return data; }
  std::filesystem::path resource_dir() const override { return "/opt/kavrin/resources"; }
  std::vector<std::string> command_line() const override { return {"kavrin"}; }
  WindowControl* window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  FolderScope* folder_scope() override { return &scope; }
  bool relaunch() override {
    ++relaunches;
    return true;
  }
};

struct Answer {
  bool ok;
  json value;
};

// Runs one command and waits for its answer. The host is attached first, for services that ask for
// one, since handling may already need it. The future lets the reply come during handle or later
// from another thread. Use it only for commands the service takes and answers: the expectation on
// handle does not end the function, and get() blocks until a reply has come.
Answer call(PlatformService& service, FakeHost& host, std::string_view op, const json& args) {
  if (service.attach) service.attach(host);
  std::promise<Answer> promise;
  auto future = promise.get_future();
  Reply reply([&promise](bool ok, const json& value) { promise.set_value({ok, value}); });
  EXPECT_TRUE(service.handle(op, args, reply)) << op;
  return future.get();
}

TEST(FileSystemService, ReachesOnlyTheFolderScope) {
  testkit::TempDir dir;
  testkit::write_file(dir / "ws" / "lines.txt", "bir\niki\n");
  testkit::write_file(dir / "other" / "secret.txt", "x");
  FakeHost host;
  host.scope.allow(dir / "ws", true);
  PlatformService fs = fs_service();
  const std::string inside = (dir / "ws" / "lines.txt").string();
  EXPECT_EQ(call(fs, host, "read_text_file", {{"path", inside}}).value, "bir\niki\n");
  // The same eight bytes come back as base64 here, twelve characters with one of padding, where
  // read_text_file gives the text itself.
  EXPECT_EQ(call(fs, host, "read_file", {{"path", inside}}).value, "YmlyCmlraQo=");
  EXPECT_EQ(call(fs, host, "exists", {{"path", (dir / "ws" / "nope").string()}}).value, false);
  EXPECT_TRUE(
      call(fs, host, "mkdir",
           {{"path", (dir / "ws" / "a" / "b").string()}, {"options", {{"recursive", true}}}})
          .ok);
  // The two entries are lines.txt and the new folder a. Its subfolder b is not counted, so the
  // listing goes one level deep, and asking whether "nope" exists has not created it.
  auto listing = call(fs, host, "read_dir", {{"path", (dir / "ws").string()}}).value;
  EXPECT_EQ(listing.size(), 2u);

  // The second path begins with the allowed folder but climbs out of it through "..", so comparing
  // the leading text would not be enough. The refusal repeats each path as it was sent, with the
  // ".." still in it.
  for (const auto& path : {(dir / "other" / "secret.txt").string(),
                           (dir / "ws" / ".." / "other" / "secret.txt").string(),
                           std::string("relative.txt"), std::string("/etc/passwd")}) {
    Answer a = call(fs, host, "read_text_file", {{"path", path}});
    EXPECT_FALSE(a.ok) << path;
    EXPECT_EQ(a.value, "forbidden path: " + path);
  }
  EXPECT_FALSE(call(fs, host, "mkdir", {{"path", (dir / "other" / "new").string()}}).ok);
}

// Each entry as the page's file API tells it: a link is a link, and a folder or a file as
// what it leads to.
TEST(FileSystemService, ReadDirTellsWhatEachEntryIsAndWhereALinkLeads) {
  namespace fs = std::filesystem;
  testkit::TempDir dir;
  const fs::path ws = dir / "ws";
  testkit::write_file(ws / "file.txt", "x");
  fs::create_directories(ws / "folder");
  // The targets of the first two links are made before them; "missing" is never made, which leaves
  // the third link leading nowhere.
  fs::create_directory_symlink(ws / "folder", ws / "to-folder");
  fs::create_symlink(ws / "file.txt", ws / "to-file");
  fs::create_symlink(ws / "missing", ws / "dangling");
  FakeHost host;
  host.scope.allow(ws, true);
  PlatformService service = fs_service();
  Answer listed = call(service, host, "read_dir", {{"path", ws.string()}});
  ASSERT_TRUE(listed.ok) << listed.value;
  std::map<std::string, std::string> seen;
  // Packs the three flags into one short text per name: "d-l" is a link that leads to a folder,
  // "--l" a link whose target is neither folder nor file. Comparing whole maps also fails on an
  // entry too many or too few.
  for (const json& e : listed.value)
    seen[e["name"].get<std::string>()] =
        fmt::format("{}{}{}", e["isDirectory"].get<bool>() ? "d" : "-",
                    e["isFile"].get<bool>() ? "f" : "-", e["isSymlink"].get<bool>() ? "l" : "-");
  const std::map<std::string, std::string> wanted = {{"file.txt", "-f-"},
                                                     {"folder", "d--"},
                                                     {"to-folder", "d-l"},
                                                     {"to-file", "-fl"},
                                                     {"dangling", "--l"}};
  EXPECT_EQ(seen, wanted);

  // This folder lies within the scope, so the answer must be the system's "no such file" failure,
  // worded by file_failure_text, and not the forbidden path text.
  Answer missing = call(service, host, "read_dir", {{"path", (ws / "nope").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, file_failure_text(ENOENT, ws / "nope"));
}

TEST(PathService, AnswersTheUsersFoldersAndJoinsPaths) {
  FakeHost host;
  PlatformService path = path_service();
  // The expected home folder is taken from the environment, so the test needs HOME to be set and
  // stops here if it is not.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(call(path, host, "resolve_directory", {{"directory", "home"}}).value,
            std::filesystem::path(home).lexically_normal().string());
  EXPECT_EQ(call(path, host, "resolve_directory", {{"directory", "appData"}}).value,
            "/data/app.kavrin.hub");
  EXPECT_FALSE(call(path, host, "resolve_directory", {{"directory", "system32"}}).ok);
  // The slash that ends the second part must not be doubled when the third is added.
  EXPECT_EQ(call(path, host, "join", {{"paths", {"/home/u", "Kavrin/Projects/", "mix_7"}}}).value,
            "/home/u/Kavrin/Projects/mix_7");
  EXPECT_EQ(call(path, host, "normalize", {{"path", "/a/./b/../c/"}}).value, "/a/c");
  // The ending to cut off is given with its dot, while extname below answers without one.
  EXPECT_EQ(call(path, host, "basename", {{"path", "/a/take.wav"}, {"ext", ".wav"}}).value, "take");
  EXPECT_EQ(call(path, host, "extname", {{"path", "/a/take.wav"}}).value, "wav");
  EXPECT_EQ(call(path, host, "dirname", {{"path", "/a/b/"}}).value, "/a");
  // A drive letter does not make a path absolute here; the text has no leading slash.
  EXPECT_EQ(call(path, host, "is_absolute", {{"path", "C:\\x"}}).value, false);
}

TEST(OpenerService, HandsOnlyWebMailAndTelephoneLinksToTheSystem) {
  // The last address shows that the scheme is compared without regard to case. Among those refused
  // below, "https:" has an admitted scheme but nothing after it.
  for (const char* url :
       {"https://kavrin.app/x", "http://a.b", "mailto:a@b.c", "tel:+90", "HTTPS://X"})
    EXPECT_TRUE(opener_admits(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "kavrin://x", "smb://h/s",
                          "https:", "", "/home/u/x.desktop"})
    EXPECT_FALSE(opener_admits(url)) << url;
  FakeHost host;
  PlatformService opener = opener_service(true);
  Answer refused = call(opener, host, "open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "not allowed to open url: file:///etc/passwd");
  // The address is of an admitted kind, so what is refused here is naming the program to open it
  // with.
  EXPECT_FALSE(call(opener, host, "open_url", {{"url", "https://x"}, {"with", "/bin/sh"}}).ok);
  EXPECT_FALSE(call(opener, host, "open_path", {{"path", "/etc/passwd"}}).ok);
  EXPECT_FALSE(opener.page_script.empty());  // the link interception, tried in the window
  EXPECT_TRUE(opener_service(false).page_script.empty());
}

TEST(ProcessService, RestartAsksTheHostToRelaunch) {
  FakeHost host;
  PlatformService process = process_service();
  EXPECT_TRUE(call(process, host, "restart", json::object()).ok);
  EXPECT_EQ(host.relaunches, 1);
  // Calls handle directly because false is the expected answer: "exit" is not a command of this
  // service, and the helper above would wait for a reply.
  Reply ignored([](bool, const json&) {});
  EXPECT_FALSE(process.handle("exit", json::object(), ignored));
}

}  // namespace
}  // namespace kavrin::platform
