// The page fetch's scope, judged on parsed URLs.
#include "platform/fetch_scope.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"

namespace kavrin::platform {
namespace {

// The configured scope of a demo build (the kind these tests are built as).
FetchScope demo_scope() {
  return {
      {{"https", "kavrin.app", 443}, {"https", "*.kavrin.app", 443}, {"http", "localhost", 3000}}};
}

TEST(FetchScope, AdmitsTheServiceTheDeliveryHostAndTheDevelopmentServerOnly) {
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      // the service's site and API, the delivery host, deeper subdomains, the dev server
      {"https://kavrin.app/", true},
      {"https://kavrin.app/api/auth/session?x=1#f", true},
      {"https://KAVRIN.APP/api", true},
      {"https://kavrin.app:443/api", true},
      {"https://cdn.kavrin.app/hub-updates/update.json", true},
      {"https://a.b.kavrin.app/x", true},
      {"http://localhost:3000/api/auth/csrf", true},
      // any other host, the domain over plain http, other ports
      {"https://example.com/", false},
      {"http://kavrin.app/api", false},
      {"http://cdn.kavrin.app/x", false},
      {"https://kavrin.app:8443/api", false},
      {"http://localhost:3001/x", false},
      {"http://localhost/x", false},
      {"http://127.0.0.1:3000/api", false},
      {"https://localhost:3000/api", false},
      // look-alikes: suffixes that are not whole labels, trailing dots, empty labels
      {"https://evilkavrin.app/", false},
      {"https://kavrin.app.evil.com/", false},
      {"https://kavrin.apps/", false},
      {"https://kavrin.app./", false},
      {"https://.kavrin.app/", false},
      {"https://a..kavrin.app/", false},
      {"https://kavrın.app/", false},
      {"https://xn--kavrn-yva.app/", false},
      // user-info tricks
      {"https://kavrin.app@evil.com/", false},
      {"https://kavrin.app:443@evil.com/", false},
      {"https://user:pass@kavrin.app/", false},
      {"https://kavrin.app\\@evil.com/", false},
      {"https://evil.com#@kavrin.app", false},
      {"https://evil.com?@kavrin.app/", false},
      {"http://localhost:3000@evil.com/", false},
      // not http(s), or not a URL
      {"ftp://kavrin.app/", false},
      {"kavrin-app://localhost/index.html", false},
      {"/api/auth/session", false},
      {"", false},
  };
  const FetchScope scope = demo_scope();
  for (const auto& c : cases) EXPECT_EQ(scope_admits(scope, c.url), c.admitted) << c.url;
}

TEST(FetchScope, AWildcardNeedsAtLeastOneWholeLabel) {
  FetchScope scope{{{"https", "*.kavrin.app", 443}}};
  EXPECT_TRUE(scope_admits(scope, "https://cdn.kavrin.app/"));
  EXPECT_FALSE(scope_admits(scope, "https://kavrin.app/"));
  EXPECT_FALSE(scope_admits(scope, "https://xkavrin.app/"));
}

TEST(FetchScope, TheConfiguredScopeFollowsTheBuild) {
  FetchScope scope = configured_fetch_scope();
  const std::string domain = config::kServiceDomain;
  EXPECT_TRUE(scope_admits(scope, "https://" + domain + "/api"));
  EXPECT_TRUE(scope_admits(scope, std::string("https://") + config::kContentHost + "/x"));
  EXPECT_FALSE(scope_admits(scope, "http://" + domain + "/api"));
  EXPECT_EQ(scope_admits(scope, "http://localhost:3000/api"), config::kFetchAllowsDevService);
}

TEST(FetchScope, TheRefusalNamesTheUrl) {
  EXPECT_EQ(scope_refusal("https://example.com/a?b"),
            "url not allowed on the configured scope: https://example.com/a?b");
}

TEST(FetchScope, RedirectTargetsResolveAgainstTheCurrentUrl) {
  auto next = resolve_web_url("https://kavrin.app/api/a/b?x", "../c?y");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->normalized, "https://kavrin.app/api/c?y");
  auto away = resolve_web_url("https://kavrin.app/api", "//evil.com/x");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->host, "evil.com");
  EXPECT_FALSE(resolve_web_url("https://kavrin.app/", "ftp://kavrin.app/"));
  EXPECT_NE(origin_key(*parse_web_url("https://kavrin.app/")),
            origin_key(*parse_web_url("https://cdn.kavrin.app/")));
}

}  // namespace
}  // namespace kavrin::platform
