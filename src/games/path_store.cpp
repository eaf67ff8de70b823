#include "games/path_store.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"

namespace kavrin::games {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownPath = "unknown path";

struct Store {
  json map = json::object();
  // The bytes of a file that is there but is not a store; kept aside before a write.
  std::optional<std::string> damaged;
  // Set when the file exists but could not be read at all.
  std::string read_error;
};

bool is_store(const json& value) {
  if (!value.is_object()) return false;
  for (const auto& [key, path] : value.items())
    if (!path.is_string()) return false;
  return true;
}

Store load(const fs::path& file) {
  Store store;
  std::error_code ec;
  if (!fs::exists(file, ec)) return store;  // missing, or its metadata cannot be read
  std::string error;
  auto text = read_file(file, &error);
  if (!text) {
    store.read_error = error;
    return store;
  }
  if (text->empty()) return store;
  // Strict: a repeated key or a byte-order mark makes the file damaged, not half-read.
  auto parsed = parse_strict(*text);
  if (parsed && is_store(*parsed.value))
    store.map = std::move(*parsed.value);
  else
    store.damaged = std::move(*text);
  return store;
}

// Writes the map back; a damaged file is kept aside first, and one that could not be read
// at all is left alone, since replacing it would drop what it holds.
Status write_back(const fs::path& data_dir, const Store& store) {
  if (!store.read_error.empty()) return store.read_error;
  if (store.damaged) {
    if (auto err = write_file_atomic(data_dir / kCorruptGamePathsFile, *store.damaged);
        !err.empty())
      return err;
  }
  return write_file_atomic(data_dir / kGamePathsFile, dump_pretty(store.map));
}

}  // namespace

Status save_game_path(const fs::path& data_dir, std::string_view slug, std::string_view path) {
  if (data_dir.empty()) return std::string(kUnknownPath);
  std::error_code ec;
  make_folder_with_parents(data_dir, ec);  // a failure shows in the write below
  Store store = load(data_dir / kGamePathsFile);
  store.map[std::string(slug)] = std::string(path);
  return write_back(data_dir, store);
}

Status remove_game_path(const fs::path& data_dir, std::string_view slug) {
  if (data_dir.empty()) return std::string(kUnknownPath);
  Store store = load(data_dir / kGamePathsFile);
  store.map.erase(std::string(slug));
  return write_back(data_dir, store);
}

Result<std::optional<std::string>> get_saved_game_path(const fs::path& data_dir,
                                                       std::string_view slug) {
  using Answer = Result<std::optional<std::string>>;
  if (data_dir.empty()) return Answer::fail(std::string(kUnknownPath));
  Store store = load(data_dir / kGamePathsFile);
  auto it = store.map.find(std::string(slug));
  if (it == store.map.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace kavrin::games
