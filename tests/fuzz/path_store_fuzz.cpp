// The game path store over whatever "game_paths.json" holds. The first line of the input is
// a slug, the rest the file. Saving a path keeps every other key; a damaged file is kept aside.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "fuzz.hpp"
#include "games/path_store.hpp"

using namespace kavrin;
namespace fs = std::filesystem;

namespace {

// tmpfs where there is one: every save flushes its file.
const fs::path& data_dir() {
  static const fs::path dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("kavrin-fuzz-store-" + std::to_string(::getpid()));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::text_of(data, size);
  auto newline = input.find('\n');
  std::string slug(input.substr(0, newline));
  std::string_view file = newline == std::string_view::npos ? "" : input.substr(newline + 1);
  // Slugs and paths arrive as JSON strings, always valid UTF-8.
  if (!is_valid_utf8(slug)) return 0;

  const fs::path& dir = data_dir();
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  FUZZ_CHECK(write_file_atomic(dir / games::kGamePathsFile, file).empty());

  auto before = parse_strict(file);
  bool store = before && before.value->is_object();
  if (store)
    for (const auto& [key, value] : *before.value->get_ptr<const json::object_t*>())
      store = store && value.is_string();

  auto got = games::get_saved_game_path(dir, slug);
  FUZZ_CHECK(got);
  if (store) {
    auto it = before.value->find(slug);
    FUZZ_CHECK(got->has_value() == (it != before.value->end()));
  }

  const std::string path = "C:\\Oyunlar\\Sessiz Liman\\Liman.exe";
  FUZZ_CHECK(games::save_game_path(dir, slug, path).empty());
  auto saved = games::get_saved_game_path(dir, slug);
  FUZZ_CHECK(saved && *saved == path);
  if (store) {
    for (const auto& [key, value] : *before.value->get_ptr<const json::object_t*>()) {
      if (key == slug) continue;
      auto kept = games::get_saved_game_path(dir, key);
      FUZZ_CHECK(kept && *kept == value.get<std::string>());
    }
  } else if (!file.empty()) {
    auto aside = read_file(dir / games::kCorruptGamePathsFile);
    FUZZ_CHECK(aside && *aside == file);
  }
  FUZZ_CHECK(games::remove_game_path(dir, slug).empty());
  auto removed = games::get_saved_game_path(dir, slug);
  FUZZ_CHECK(removed && !removed->has_value());
  return 0;
}
