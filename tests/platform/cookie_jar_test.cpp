// The page fetch's cookie jar: RFC 6265 rules that decide what is kept and sent, and the file
// that keeps the session across runs.
#include "platform/cookie_jar.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "testkit/testkit.hpp"

namespace kavrin::platform {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

WebUrl url(const char* text) {
  auto u = parse_web_url(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(WebUrl{});
}

HttpHeaders set_cookies(std::initializer_list<const char*> values) {
  HttpHeaders h{{"Content-Type", "application/json"}};
  for (const char* v : values) h.push_back({"Set-Cookie", v});
  return h;
}

TEST(CookieJar, KeepsAndSendsCookiesByDomainPathAndSecurity) {
  CookieJar jar;
  jar.store(url("https://kavrin.app/api/auth/callback/credentials"),
            set_cookies({"session=s1; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=2592000",
                         "scoped=p; Path=/api/auth", "wide=w; Domain=.kavrin.app; Path=/",
                         "here=h",  // default path: the request's folder, "/api/auth/callback"
                         "tld=x; Domain=app; Path=/", "other=x; Domain=example.com; Path=/",
                         "noequals", "=novalue; Path=/"}),
            kNow);
  struct Case {
    const char* url;
    const char* header;
  };
  const Case cases[] = {
      {"https://kavrin.app/api/auth/callback/x", "here=h; scoped=p; session=s1; wide=w"},
      {"https://kavrin.app/api/auth", "scoped=p; session=s1; wide=w"},
      {"https://kavrin.app/api/authx", "session=s1; wide=w"},
      {"https://kavrin.app/", "session=s1; wide=w"},
      {"https://cdn.kavrin.app/", "wide=w"},  // host-only cookies stay on their host
      {"http://kavrin.app/", "wide=w"},       // a secure cookie never goes over http
      {"https://evilkavrin.app/", ""},
      {"https://example.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.header_for(url(c.url), kNow + 1), c.header) << c.url;
}

TEST(CookieJar, RefusesWhatTheSenderMayNotSet) {
  const WebUrl plain = url("http://localhost:3000/api/x");
  EXPECT_FALSE(parse_set_cookie("a=1; Secure", plain, kNow));
  EXPECT_FALSE(parse_set_cookie("__Secure-a=1", url("https://kavrin.app/"), kNow));
  EXPECT_FALSE(parse_set_cookie("__Host-a=1; Secure; Domain=kavrin.app; Path=/",
                                url("https://kavrin.app/"), kNow));
  EXPECT_TRUE(parse_set_cookie("__Host-a=1; Secure; Path=/", url("https://kavrin.app/"), kNow));
  EXPECT_FALSE(parse_set_cookie("a=1; Domain=cdn.kavrin.app", url("https://kavrin.app/"), kNow));
  EXPECT_FALSE(parse_set_cookie(std::string("a=\x01").c_str(), plain, kNow));
  // The jar file is JSON: a byte that is not UTF-8 would be saved as U+FFFD.
  EXPECT_FALSE(parse_set_cookie("a=\xff\xfe; Max-Age=60", plain, kNow));
  EXPECT_FALSE(parse_set_cookie("a=1; Path=/\xc3; Max-Age=60", plain, kNow));
  EXPECT_TRUE(parse_set_cookie("ad=Çağrı; Max-Age=60", plain, kNow));
  auto local =
      parse_set_cookie("kavrin.session-token=t; HttpOnly; Path=/; Max-Age=60", plain, kNow);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->domain, "localhost");
  EXPECT_TRUE(local->host_only);
  EXPECT_EQ(local->expires, kNow + 60);
}

TEST(CookieJar, ExpiryAndRemoval) {
  CookieJar jar;
  const WebUrl site = url("https://kavrin.app/");
  jar.store(
      site,
      set_cookies({"a=1; Path=/; Max-Age=10", "b=2; Path=/; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
                   "c=3; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT; Max-Age=5"}),
      kNow);
  EXPECT_EQ(jar.header_for(site, kNow + 1), "a=1; c=3");  // Max-Age wins over Expires
  EXPECT_EQ(jar.header_for(site, kNow + 6), "a=1");
  EXPECT_EQ(jar.header_for(site, kNow + 11), "");
  jar.store(site, set_cookies({"a=1; Path=/; Max-Age=100"}), kNow + 20);
  EXPECT_EQ(jar.header_for(site, kNow + 21), "a=1");
  jar.store(site, set_cookies({"a=gone; Path=/; Max-Age=0"}), kNow + 21);  // sign-out clears it
  EXPECT_EQ(jar.header_for(site, kNow + 22), "");
}

TEST(CookieJar, TheSessionSurvivesARestartInAPrivateFileUntilItIsCleared) {
  testkit::TempDir dir;
  const auto file = dir / "data" / "cookies.json";
  // Loading drops what expired by the clock, so this test runs on the real one.
  const std::int64_t now = std::time(nullptr);
  const WebUrl site = url("http://localhost:3000/api/auth/callback/credentials");
  const WebUrl session_url = url("http://localhost:3000/api/auth/session");
  {
    CookieJar jar(file);
    // A service whose session cookie has no expiry: it is still the signed-in session.
    jar.store(site,
              set_cookies({"kavrin.session-token=tok; Path=/; HttpOnly",
                           "remember=r; Path=/; Max-Age=2592000", "brief=b; Path=/; Max-Age=60"}),
              now);
    EXPECT_EQ(jar.save_error(), "");
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    CookieJar restarted(file);
    EXPECT_EQ(restarted.header_for(session_url, now + 1),
              "kavrin.session-token=tok; remember=r; brief=b");
    auto kept = restarted.cookies();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FALSE(kept[0].expires.has_value());
    EXPECT_TRUE(kept[0].http_only);
    EXPECT_EQ(kept[0].created, now);
    // The service renews the session with a new value: the file follows.
    restarted.store(site, set_cookies({"kavrin.session-token=tok2; Path=/; HttpOnly"}), now + 1);
  }
  {
    CookieJar again(file);
    EXPECT_EQ(again.header_for(session_url, now + 1),
              "remember=r; brief=b; kavrin.session-token=tok2");
    // The expiry of "brief" passes, and a sign-out clears the session: neither comes back.
    again.store(url("http://localhost:3000/api/auth/signout"),
                set_cookies({"kavrin.session-token=; Path=/; HttpOnly; Max-Age=0"}), now + 61);
    EXPECT_EQ(again.header_for(session_url, now + 61), "remember=r");
  }
  CookieJar signed_out(file);
  EXPECT_EQ(signed_out.header_for(session_url, now + 61), "remember=r");
  ASSERT_EQ(signed_out.cookies().size(), 1u);

  // A jar some older copy left open to others is narrowed when read, and a damaged one
  // starts empty instead of failing.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  CookieJar narrowed(file);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  testkit::write_file(file, "{not json");
  CookieJar damaged(file);
  EXPECT_TRUE(damaged.cookies().empty());
}

TEST(CookieJar, AJarEntryWithoutAnExpiryFieldIsNotASessionCookie) {
  // Only an explicit null is a session cookie; a record that lost its expiry is dropped.
  testkit::TempDir dir;
  const auto file = dir / "cookies.json";
  testkit::write_file(
      file,
      R"([{"name":"a","value":"1","domain":"kavrin.app","path":"/","hostOnly":true,"expires":null},)"
      R"({"name":"b","value":"2","domain":"kavrin.app","path":"/","hostOnly":true},)"
      R"({"name":"c","value":"3","domain":"kavrin.app","path":"/","hostOnly":true,"expires":"x"}])");
  CookieJar jar(file);
  EXPECT_EQ(jar.header_for(url("https://kavrin.app/"), kNow), "a=1");
}

}  // namespace
}  // namespace kavrin::platform
