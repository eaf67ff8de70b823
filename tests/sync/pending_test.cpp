// The pending rule and the read-only status answers over real workspace folders.
#include "sync/pending.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::sync {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Builds small workspaces on disk, writes a manifest into them and checks which records
// compute_pending_sync_files hands back. A record is done when a manifest entry matches its size
// and creation text and something exists at its path or, for converted audio, at its WAV twin; a
// refused path or an unreadable manifest leaves it pending. record() and manifest_with() share the
// same default size and stamp, so a row departs from a match just where it says so. The path
// helpers and the manifest's existence check are tested directly after that.
SyncFile record(std::string folder, std::string name, std::uint64_t size = 5,
                std::string created = "2026-01-01T00:00:00Z") {
  SyncFile f;
  f.fileId = 1;
  f.fileName = std::move(name);
  f.folderPath = std::move(folder);
  f.fileSize = size;
  f.createdAt = std::move(created);
  f.url = "https://cdn.example/x";
  return f;
}

// A manifest holding one entry per name, each with size 5 and the default stamp.
std::string manifest_with(std::initializer_list<std::string_view> names) {
  json files = json::object();
  for (auto n : names) {
    // synced_at has to be present but is not compared: a row below leaves it empty and still
    // matches, while the row that lacks it makes the whole manifest unreadable.
    files[std::string(n)] = {{"file_id", 1},
                             {"file_size", 5},
                             {"created_at", "2026-01-01T00:00:00Z"},
                             {"synced_at", "2026-01-01T03:00:00+03:00"}};
  }
  return dump_pretty(json{{"files", files}});
}

TEST(PendingRule, CaseTable) {
  struct Case {
    const char* what;
    std::vector<std::string> on_disk;  // files under the workspace ("dir/" makes a folder)
    // nullopt means that no manifest file is written at all.
    std::optional<std::string> manifest;
    SyncFile file;
    bool pending;
  };
  // Stamps are compared as text, so .000Z differs from Z for the same instant. An entry is found
  // under folder and name, or under the bare name, but not under another folder's key. The row
  // with "A/.." would land on a recorded, existing x.png if the path were resolved; being pending
  // shows that it is refused instead. Only .opus and .mp3 accept a WAV twin here, in either letter
  // case. A folder at the path is enough, so the disk is asked for existence, not for content.
  const Case cases[] = {
      {"no manifest", {"A/x.png"}, std::nullopt, record("A", "x.png"), true},
      {"present and recorded",
       {"A/x.png"},
       manifest_with({"A/x.png"}),
       record("A", "x.png"),
       false},
      {"recorded, file gone", {}, manifest_with({"A/x.png"}), record("A", "x.png"), true},
      {"size differs", {"A/x.png"}, manifest_with({"A/x.png"}), record("A", "x.png", 6), true},
      {"same instant, other text",
       {"A/x.png"},
       manifest_with({"A/x.png"}),
       record("A", "x.png", 5, "2026-01-01T00:00:00.000Z"),
       true},
      {"opus present as its wav",
       {"A/x.opus.part", "A/x.wav"},
       manifest_with({"A/x.opus"}),
       record("A", "x.opus"),
       false},
      {"upper-case mp3 as its wav",
       {"A/CLIP.wav"},
       manifest_with({"A/CLIP.MP3"}),
       record("A", "CLIP.MP3"),
       false},
      {"a stem with dots",
       {"A/a.b.wav"},
       manifest_with({"A/a.b.opus"}),
       record("A", "a.b.opus"),
       false},
      {"a video is not its stem's wav",
       {"A/x.wav"},
       manifest_with({"A/x.mp4"}),
       record("A", "x.mp4"),
       true},
      {"ogg is not converted", {"A/x.wav"}, manifest_with({"A/x.ogg"}), record("A", "x.ogg"), true},
      {"an older manifest's bare name",
       {"A/x.png"},
       manifest_with({"x.png"}),
       record("A", "x.png"),
       false},
      {"same name, other folder's entry",
       {"A/x.png", "B/x.png"},
       manifest_with({"A/x.png"}),
       record("B", "x.png"),
       true},
      {"letter case of the name",
       {"A/x.png"},
       manifest_with({"A/X.png"}),
       record("A", "x.png"),
       true},
      {"empty folder is the workspace",
       {"x.png"},
       manifest_with({"x.png"}),
       record("", "x.png"),
       false},
      {"backslash separates",
       {"A/B/x.png"},
       manifest_with({"A/B/x.png"}),
       record("A\\B", "x.png"),
       false},
      {"doubled and dot components",
       {"A/B/x.png"},
       manifest_with({"A/B/x.png"}),
       record("./A//B/", "x.png"),
       false},
      {"a folder of that name counts",
       {"A/x.png/"},
       manifest_with({"A/x.png"}),
       record("A", "x.png"),
       false},
      {"a folder path leaving the workspace",
       {"x.png"},
       manifest_with({"x.png"}),
       record("A/..", "x.png"),
       true},
      {"an absolute file name", {"x.png"}, manifest_with({"x.png"}), record("", "/x.png"), true},
      {"a drive", {"x.png"}, manifest_with({"x.png"}), record("C:", "x.png"), true},
      {"a broken manifest",
       {"A/x.png"},
       R"({"files":{"A/x.png":{"file_id":1,"file_size":5,"created_at":"2026-01-01T00:00:00Z"}}})",
       record("A", "x.png"),
       true},
      {"a manifest with a byte-order mark",
       {"A/x.png"},
       "\xEF\xBB\xBF" + manifest_with({"A/x.png"}),
       record("A", "x.png"),
       true},
      {"extra keys read normally",
       {"A/x.png"},
       R"({"v":2,"files":{"A/x.png":{"file_id":1,"file_size":5,"created_at":"2026-01-01T00:00:00Z","synced_at":"","more":[]}}})",
       record("A", "x.png"),
       false},
  };
  // Each row gets a fresh workspace, so files and manifests of earlier rows cannot satisfy it.
  for (const auto& c : cases) {
    TempDir ws;
    for (const auto& p : c.on_disk) {
      if (p.ends_with('/'))
        fs::create_directories(ws / p);
      else
        testkit::write_file(ws / p, "bytes");
    }
    if (c.manifest) testkit::write_file(ws / ".kavrin_manifest.json", *c.manifest);
    auto pending = compute_pending_sync_files(ws.path().string(), {c.file});
    // One record goes in, so the result holds either that record or nothing.
    EXPECT_EQ(pending.size() == 1, c.pending) << c.what;
  }
}

TEST(PendingRule, KeepsInputOrderAndRecordsUnchanged) {
  TempDir ws;
  testkit::write_file(ws / "A/b.png", "bytes");
  testkit::write_file(ws / ".kavrin_manifest.json", manifest_with({"A/b.png"}));
  // The names are not in alphabetical order, so a sorted result would show. b.png is done and
  // drops out of the middle, leaving c.png and then a.png.
  std::vector<SyncFile> files = {record("A", "c.png"), record("A", "b.png"), record("A", "a.png")};
  // fileId can hold any JSON value; an object and a string have to pass through as well as the
  // number record() sets.
  files[0].fileId = json::parse(R"({"z":[1,"x"],"a":null})");
  files[2].fileId = "text-id";
  auto pending = compute_pending_sync_files(ws.path().string(), files);
  ASSERT_EQ(pending.size(), 2u);
  // Comparing the compact JSON covers the record's written fields at once.
  EXPECT_EQ(dump_compact(to_json(pending[0])), dump_compact(to_json(files[0])));
  EXPECT_EQ(dump_compact(to_json(pending[1])), dump_compact(to_json(files[2])));

  // Nothing to compare: nothing pending, wherever the folder is.
  EXPECT_TRUE(compute_pending_sync_files((ws / "missing").string(), {}).empty());
  // A missing workspace is not an error: without a manifest all three are pending, b.png included.
  EXPECT_EQ(compute_pending_sync_files((ws / "missing").string(), files).size(), 3u);
  // Asking changes nothing.
  EXPECT_FALSE(fs::exists(ws / "missing"));
}

TEST(PendingRule, WavTwinLiesInTheRecordsFolder) {
  // The file keeps the "sub" part of its name but the WAV does not: the stem is taken after the
  // last separator and placed in folderPath, giving Ses/Ham/Çağrı.v2.wav. An upper-case extension
  // still converts, and the key keeps its letter case while the backslash becomes a slash.
  auto p = sync_paths("/ws", record("Ses/Ham", "sub\\Çağrı.v2.OPUS"));
  ASSERT_TRUE(p);
  // Built from UTF-8 explicitly, since Windows would read a plain narrow string in the local code
  // page.
  EXPECT_EQ(p->file, path_from_utf8("/ws/Ses/Ham/sub/Çağrı.v2.OPUS"));
  EXPECT_EQ(p->wav, path_from_utf8("/ws/Ses/Ham/Çağrı.v2.wav"));
  EXPECT_TRUE(p->converts);
  EXPECT_EQ(p->key, "Ses/Ham/sub/Çağrı.v2.OPUS");

  // Only the last extension is cut, so a.b.opus gives a.b. A leading dot belongs to the name,
  // which leaves .opus whole, and a name ending in ".." has no stem.
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"a.b.opus", "a.b"}, {".opus", ".opus"}, {"noext", "noext"}, {"x.", "x"},
      {"d/e.mp3", "e"},    {"", ""},           {"a/..", ""},
  };
  for (auto [name, stem] : stems) EXPECT_EQ(file_stem(name), stem) << name;
  EXPECT_FALSE(sync_paths("/ws", record("", "")));
  // Any ".." is refused, even here where a/../b.png would stay inside the workspace.
  EXPECT_FALSE(sync_paths("/ws", record("", "a/../b.png")));
}

TEST(CheckManifestExists, AnythingAtThePathCounts) {
  TempDir ws;
  // A missing folder gives a plain false, not an error.
  EXPECT_FALSE(check_manifest_exists((ws / "missing").string()));
  EXPECT_FALSE(check_manifest_exists(ws.path().string()));
  testkit::write_file(ws / ".kavrin_manifest.json", "");
  // The file is empty and could not be read as a manifest, so just its presence is asked for.
  EXPECT_TRUE(check_manifest_exists(ws.path().string()));

  TempDir other;
  fs::create_directories(other / ".kavrin_manifest.json");
  EXPECT_TRUE(check_manifest_exists(other.path().string()));
#ifndef _WIN32  // Windows needs a privilege for symbolic links; Wine makes none
  // The link's target does not exist, so the manifest path below it leads nowhere and the answer
  // is false.
  fs::create_symlink(other / "nowhere", ws / "link");
  EXPECT_FALSE(check_manifest_exists((ws / "link").string()));
#endif
}

}  // namespace
}  // namespace kavrin::sync
