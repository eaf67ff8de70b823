// The stand-alone pieces of a file's transfer: where the bearer token may go, the entry's time
// stamp, and the WAV conversion with the real FFmpeg.
#include "sync/download.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/config.hpp"
#include "core/ffmpeg.hpp"
#include "core/process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::sync {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Checks the helpers around a file transfer one at a time: token_allowed against the service's
// scope, format_local_rfc3339 under several time zones, convert_to_wav on good and bad input, and
// the order in which find_ffmpeg searches. The successful conversion encodes its own input through
// make_opus, so the machine needs an ffmpeg with libopus. Files live in temporary folders. The
// time zone test changes TZ for the whole process, and its fixture puts it back.
TEST(TokenScope, OnlyTheServicesOwnHostsOverHttps) {
  const std::string domain = config::kServiceDomain;
  const std::string cdn = config::kContentHost;
  const std::string dev_port = std::to_string(config::kDevServicePort);
  // An allowed service URL needs https, the exact host and the default port; a written :443 is the
  // default, and the scheme's letter case does not matter. The refused rows put the domain at the
  // start of a longer host, at its end and in the query, so a prefix, suffix or substring test
  // would let one through. The development rows follow a config flag and hold just for plain http
  // on the configured port.
  const std::pair<std::string, bool> cases[] = {
      {"https://" + domain + "/api/drive/stream/abc", true},
      {"https://" + cdn + "/media/a.opus?sig=1", true},
      {"https://" + domain + ":443/x", true},
      {"HTTPS://" + cdn + "/x", true},
      {"http://" + domain + "/x", false},  // never in the clear
      {"http://" + cdn + "/x", false},
      {"https://" + domain + ":8443/x", false},
      {"https://storage.example/bucket/a.opus", false},
      {"https://" + domain + ".evil.example/x", false},
      {"https://evil" + domain + "/x", false},
      {"https://evil.example/?" + domain, false},
      {"ftp://" + domain + "/x", false},
      {"not a url", false},
      {"http://localhost:" + dev_port + "/x", config::kFetchAllowsDevService},
      {"http://127.0.0.1:" + dev_port + "/x", config::kFetchAllowsDevService},
      {"http://localhost:1420/x", false},
      {"https://localhost:" + dev_port + "/x", false},
  };
  const TokenScope scope = service_token_scope();
  for (const auto& [url, allowed] : cases) EXPECT_EQ(token_allowed(scope, url), allowed) << url;
}

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    // An unset TZ and an empty one mean different things to the C library, so absence is restored
    // with unsetenv.
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // tzset makes the C library read the changed TZ; setting the variable alone need not affect
  // later conversions.
  static void zone(const char* posix_tz) {
    ::setenv("TZ", posix_tz, 1);
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, SyncedAtIsRfc3339WithTheLocalOffset) {
  std::tm utc{};
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 2;
  utc.tm_mday = 1;
  utc.tm_hour = 11;
  utc.tm_min = 5;
  utc.tm_sec = 9;
  // timegm reads the fields as UTC, so base is 11:05:09 UTC in whatever zone the test runs. tm_mon
  // counts from 0, which makes 2 March.
  const auto base = std::chrono::system_clock::from_time_t(::timegm(&utc));
  using std::chrono::nanoseconds;
  struct Case {
    // In the POSIX form the number is what is added to local time to reach UTC, so its sign is the
    // reverse of the printed one: <-0330>3:30 prints as -03:30.
    const char* tz;
    long long nanos;
    const char* text;
  };
  // A zero fraction is left out; otherwise it takes 3, 6 or 9 digits, the fewest that lose
  // nothing: 250'000'000 gives .250, 250'001'000 gives .250001 and 1 gives .000000001.
  const Case cases[] = {
      {"<+03>-3", 0, "2026-03-01T14:05:09+03:00"},
      {"<+03>-3", 250'000'000, "2026-03-01T14:05:09.250+03:00"},
      {"<+03>-3", 250'001'000, "2026-03-01T14:05:09.250001+03:00"},
      {"<+03>-3", 1, "2026-03-01T14:05:09.000000001+03:00"},
      {"UTC0", 0, "2026-03-01T11:05:09+00:00"},
      {"<-0330>3:30", 999'000'000, "2026-03-01T07:35:09.999-03:30"},
  };
  for (const auto& c : cases) {
    zone(c.tz);
    // The cast cuts to the clock's own tick, so the 1 ns row relies on a system_clock that counts
    // nanoseconds.
    EXPECT_EQ(
        format_local_rfc3339(base + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        nanoseconds(c.nanos))),
        c.text)
        << c.tz << " " << c.nanos;
  }
}

// A short real Opus file, made with FFmpeg.
bool make_opus(const fs::path& out) {
  ProcessSpec spec;
  spec.program = "ffmpeg";
  // lavfi generates the half-second tone, so no audio has to be stored with the tests. -nostdin
  // keeps FFmpeg off the terminal, and -y stops it asking before an overwrite.
  spec.args = {"-nostdin", "-loglevel", "error",     "-y",
               "-f",       "lavfi",     "-i",        "sine=frequency=440:duration=0.5",
               "-c:a",     "libopus",   out.string()};
  auto r = run_capture(spec);
  return r && r->exit.ok();
}

TEST(WavConversion, RealFfmpegReplacesTheAudioWithItsWav) {
  auto ffmpeg = find_ffmpeg(resource_folder());
  ASSERT_TRUE(ffmpeg) << "ffmpeg is a test dependency";
  TempDir dir;
  // A leading dash must not reach FFmpeg as an option.
  const fs::path opus = dir / "-clip.opus";
  ASSERT_TRUE(make_opus(opus));
  testkit::write_file(dir / "-clip.wav", "an older take");

  ASSERT_TRUE(convert_to_wav(*ffmpeg, opus, dir / "-clip.wav", dir / "-clip.0.kavrin-part.wav"));
  // Success leaves just the WAV: the source and the part file must both be gone.
  EXPECT_FALSE(fs::exists(opus));
  EXPECT_FALSE(fs::exists(dir / "-clip.0.kavrin-part.wav"));
  // RIFF is the tag that opens a WAV file, so the older take has been replaced.
  EXPECT_EQ(testkit::read_file(dir / "-clip.wav").substr(0, 4), "RIFF");
  // A bare header is far smaller than this, so samples must follow it.
  EXPECT_GT(fs::file_size(dir / "-clip.wav"), 10000u);
}

TEST(WavConversion, AFailedConversionKeepsTheOriginalAndAnOlderWav) {
  auto ffmpeg = find_ffmpeg(resource_folder());
  ASSERT_TRUE(ffmpeg);
  TempDir dir;
  testkit::write_file(dir / "bad.opus", "this is not audio");
  testkit::write_file(dir / "bad.wav", "an older take");
  EXPECT_FALSE(
      convert_to_wav(*ffmpeg, dir / "bad.opus", dir / "bad.wav", dir / "bad.3.kavrin-part.wav"));
  // A failed conversion must not cost the user either file, so both are compared by content and
  // not just for existence.
  EXPECT_EQ(testkit::read_file(dir / "bad.opus"), "this is not audio");
  EXPECT_EQ(testkit::read_file(dir / "bad.wav"), "an older take");
  EXPECT_FALSE(fs::exists(dir / "bad.3.kavrin-part.wav"));

  // A program that writes half a file and fails: its output goes too.
  testkit::write_file(dir / "ffmpeg", "#!/bin/sh\nprintf RIFF > \"$4\"\nexit 1\n");
  // A freshly written file is not executable. Without this the script could not start, and the
  // case would cover a failed start instead of a failed run.
  fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
  // The script exits with 1 after printing the opening bytes of a WAV, so the result has to be
  // judged by exit status and not by what was written.
  EXPECT_FALSE(convert_to_wav(dir / "ffmpeg", dir / "bad.opus", dir / "bad.wav",
                              dir / "bad.4.kavrin-part.wav"));
  EXPECT_FALSE(fs::exists(dir / "bad.4.kavrin-part.wav"));
  EXPECT_EQ(testkit::read_file(dir / "bad.wav"), "an older take");
}

// One folder goes through three states: empty, holding a plain file, and holding the same file
// with its execute bit set. Just the permission separates the last two.
TEST(FfmpegLocation, TheResourceFolderComesFirst) {
  TempDir resources;
  const auto from_path = find_ffmpeg(resources.path());
  ASSERT_TRUE(from_path);
  EXPECT_TRUE(from_path->is_absolute());
  EXPECT_EQ(*from_path, find_in_path("ffmpeg"));

  // Not executable: not a program, so the search path still wins.
  testkit::write_file(resources / "ffmpeg", "#!/bin/sh\n");
  EXPECT_EQ(find_ffmpeg(resources.path()), from_path);
  fs::permissions(resources / "ffmpeg", fs::perms::owner_all);
  EXPECT_EQ(find_ffmpeg(resources.path()), resources / "ffmpeg");
  // The folder holds an ffmpeg but no ffprobe, so each tool is looked up on its own.
  EXPECT_EQ(find_ffprobe(resources.path()), find_in_path("ffprobe"));
}

}  // namespace
}  // namespace kavrin::sync
