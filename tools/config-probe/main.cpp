// kavrin-config-probe [URL…]
//
// Build-time check tool: prints the configuration compiled into this build and the page
// fetch's scope made from it as one JSON object, and for each URL given whether that scope
// admits it. The release checks read it instead of starting the program.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "platform/fetch_scope.hpp"

int main(int argc, char** argv) {
  using nlohmann::ordered_json;
  namespace config = kavrin::config;
  ordered_json out;
  out["release"] = config::kReleaseBuild;
  out["environment"] = config::kEnvironment;
  out["identifier"] = config::kIdentifier;
  out["serviceDomain"] = config::kServiceDomain;
  out["serviceSiteUrl"] = config::kServiceSiteUrl;
  out["apiBaseUrl"] = config::kApiBaseUrl;
  out["cdnBaseUrl"] = config::kContentUrl;
  out["contentHost"] = config::kContentHost;
  out["updateEndpoint"] = config::kUpdateEndpoint;
  out["devServicePort"] = config::kDevServicePort;
  out["devUiPort"] = config::kDevUiPort;
  ordered_json scope = ordered_json::array();
  const auto fetch_scope = kavrin::platform::configured_fetch_scope();
  for (const auto& entry : fetch_scope.allow)
    scope.push_back({{"scheme", entry.scheme}, {"host", entry.host}, {"port", entry.port}});
  out["fetchScope"] = scope;
  ordered_json admits = ordered_json::object();
  for (int i = 1; i < argc; ++i)
    admits[argv[i]] = kavrin::platform::scope_admits(fetch_scope, argv[i]);
  out["admits"] = admits;
  std::puts(out.dump(2).c_str());
  return 0;
}
