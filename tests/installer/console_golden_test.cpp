// The install console's lines as the worker really sends them, kept in a golden file that the
// interface's console test replays: a changed line breaks this test and, once the file is
// written again, the interface's expectations too.
//   KAVRIN_UPDATE_GOLDEN=1 ctest -R ConsoleGolden   writes the file again
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/json.hpp"
#include "install_fixture.hpp"
#include "installer/install.hpp"

namespace kavrin::installer::testing {
namespace {

using testkit::read_file;
using testkit::write_file;

const fs::path kGolden =
    fs::path(KAVRIN_SOURCE_DIR) / "tests/installer/golden/install_console.json";
// The temporary game folder, shown in the file as a fixed one.
constexpr std::string_view kShownGame = "/home/oyuncu/Oyunlar/Örnek Oyun";

std::string shown(std::string text, const std::string& game) {
  for (auto at = text.find(game); at != std::string::npos; at = text.find(game, at))
    text.replace(at, game.size(), kShownGame), at += kShownGame.size();
  return text;
}

class ConsoleGolden : public InstallFixture {};

// An update of a Unity game from version 1: base, two version patches, the clean-up of what
// only version 1 had, one hotfix, then the sealer.
TEST_F(ConsoleGolden, AFullInstallSendsTheLinesOfTheGoldenFile) {
  write_file(exe_, "oyun");
  write_file(game_ / "Game_Data/level0", "seviye");
  write_file(game_ / "Data/tr.txt", "ingilizce");
  InstallPayload v1 = payload("FULL_TR", 1);
  v1.urls.base = publish("v1.zip", {{"Data/tr.txt", "tr-v1"}, {"Eski/yalnız-v1.txt", "eski"}});
  auto first = install(v1);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.back(), "finished 0");

  InstallPayload v2 = payload("FULL_TR", 2);
  v2.urls.base = publish("v2.zip", {{"Data/tr.txt", "tr-v2"}, {"Data/Ses/a.wav", "ses"}});
  v2.urls.versionPatches = {publish("p1.zip", {{"Data/menu.txt", "menü"}}),
                            publish("p2.zip", {{"Data/menu.txt", "menü-2"}})};
  v2.urls.hotfixes = {publish("hf.zip", {{"Data/tr.txt", "tr-hf"}})};
  // What version 2 ships; Eski/yalnız-v1.txt is not among it any more.
  v2.inventory = {{"data/tr.txt", "h1", "TEXT"},
                  {"data/menu.txt", "h2", "TEXT"},
                  {"data/ses/a.wav", "h3", "AUDIO"}};
  v2.filters.audio = false;
  const std::size_t before = sink_.events().size();
  auto lines = install(v2);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "finished 0");

  json events = json::array();
  const auto recorded = sink_.events();
  for (std::size_t k = before; k < recorded.size(); ++k) {
    json payload = recorded[k].payload;
    if (payload.is_string()) payload = shown(payload.get<std::string>(), game_.string());
    events.push_back(json{{"event", recorded[k].name}, {"payload", payload}});
  }
  const std::string text = dump_pretty(events) + "\n";
  if (const char* update = std::getenv("KAVRIN_UPDATE_GOLDEN"); update && *update == '1') {
    write_file(kGolden, text);
    GTEST_SKIP() << "wrote " << kGolden;
  }
  EXPECT_EQ(read_file(kGolden), text)
      << "the worker's lines changed: write the file again (KAVRIN_UPDATE_GOLDEN=1) and update "
         "ui/src/features/download/installConsole.test.ts";
}

}  // namespace
}  // namespace kavrin::installer::testing
