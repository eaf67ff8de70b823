#include "installer/layers.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/zip.hpp"
#include "installer/downloads.hpp"
#include "installer/log.hpp"
#include "installer/names.hpp"

namespace kavrin::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 16384;
// A write to the temporary file per 16 KiB chunk costs a system call each; a big archive
// makes tens of thousands.
constexpr std::size_t kWriteBatch = 1 << 20;

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // A dotted-quad 127.x.y.z as curl normalises it.
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    std::size_t end = host.find('.', at);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(at, end - at);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

bool ends_with_separator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The filter's line when the inventory's type for this entry is switched off.
std::optional<std::string> filter_line(std::string_view name, const InstallFilters& filters,
                                       const InventoryIndex& inventory) {
  if (inventory.empty()) return std::nullopt;
  const std::string key = path_key(name);
  auto item = inventory.find(key);
  if (item == inventory.end()) return std::nullopt;
  const std::string& type = item->second;
  if (type == "TEXT" && !filters.text) return fmt::format(" 🚫 Atlandı (Metin Filtresi): {}", key);
  if ((type == "AUDIO" || type == "VIDEO") && !filters.audio)
    return fmt::format(" 🚫 Atlandı (Ses Filtresi): {}", key);
  if (type == "IMAGE" && !filters.art) return fmt::format(" 🚫 Atlandı (Görsel Filtresi): {}", key);
  return std::nullopt;
}

constexpr std::uint64_t kFirstBatch = 256;

// The folder part of a relative path ("" for a top-level name).
std::string_view parent_of(std::string_view relative) {
  auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

void assign_base(std::string& out, const std::string& native, const fs::path&) {
  out.assign(native);
}
void assign_base(std::string& out, const std::wstring&, const fs::path& base) {
  out.assign(path_text(base));
}

// `base` joined with a normalised relative name, into a buffer reused from entry to entry:
// the hot path opens and looks at files by this text and makes a path object only when it
// needs one (a backup, a failure text).
void join_into(std::string& out, const fs::path& base, std::string_view relative) {
  assign_base(out, base.native(), base);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out.push_back('/');
  out.append(relative);
}

bool is_missing(fs::file_type type) {
  return type == fs::file_type::not_found || type == fs::file_type::none;
}

// The normalised name as valid UTF-8, kept as it is when it already is.
std::string utf8_name(std::string&& name) {
  if (is_valid_utf8(name)) return std::move(name);
  return lossy_utf8(name);
}

// Whether something exists at each folder a plan asks about; the disk does not change while a
// batch is planned, and the entries of a batch mostly share their folders.
using KnownFolders = std::unordered_map<std::string, bool>;

// The prefixes of `folder` ("a", "a/b", …) with nothing at them yet, parents first.
std::vector<std::string> missing_folders(const fs::path& game_folder, std::string_view folder,
                                         KnownFolders& known) {
  std::vector<std::string> out;
  bool missing = false;
  for (std::size_t at = 0; !folder.empty() && at <= folder.size();) {
    std::size_t slash = folder.find('/', at);
    if (slash == std::string_view::npos) slash = folder.size();
    std::string prefix(folder.substr(0, slash));
    if (!missing) {
      auto [it, fresh] = known.try_emplace(prefix, false);
      if (fresh) it->second = exists_no_follow(game_folder / path_from_utf8(prefix));
      missing = !it->second;
    }
    if (missing) out.push_back(std::move(prefix));
    at = slash + 1;
  }
  return out;
}

// The folders one layer has made or met, so the next entry in the same folder costs no
// system call; the game folder is then the empty text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using MadeFolders = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Creates `folder` and its missing parents one by one, recording each one made here. A
// failure is left for the next step to meet.
void make_folders(const fs::path& game_folder, std::string_view folder, InstallLists& lists,
                  MadeFolders& made) {
  if (made.find(folder) != made.end()) return;
  if (made.insert(std::string()).second && entry_type(game_folder) == fs::file_type::not_found) {
    std::error_code ec;
    make_folder_with_parents(game_folder, ec);  // the game folder itself is never recorded
  }
  for (std::size_t at = 0; !folder.empty() && at <= folder.size();) {
    std::size_t slash = folder.find('/', at);
    if (slash == std::string_view::npos) slash = folder.size();
    const std::string_view prefix = folder.substr(0, slash);
    if (made.find(prefix) == made.end()) {
      std::string at_path;
      join_into(at_path, game_folder, prefix);
      if (const int err = make_folder_at(at_path); err == 0) {
        lists.add_folder(std::string(prefix));
      } else if (err != EEXIST) {
        return;
      }
      made.emplace(prefix);
    }
    at = slash + 1;
  }
}

// A normalised name whose first part is a package record at the top level of the game folder.
bool under_record_name(std::string_view relative) {
  return is_record_name(relative.substr(0, relative.find('/')));
}

// What entries [from, to) may record, judged by the disk before any of them runs. Only our own
// entries change the folder meanwhile, so every real record is in here or already on record:
// a target that was missing can only exist later because an entry of the batch placed it.
// The batch's entries are kept in `entries` for the extraction, which then need not look them
// up again.
void plan_batch(ZipReader& reader, const std::vector<bool>& nul_names, std::uint64_t from,
                std::uint64_t to, const std::filesystem::path& game_folder, LayerOptions options,
                const InstallFilters& filters, const InventoryIndex& inventory,
                PlannedChanges& plan, std::vector<ZipResult<ZipEntry>>& entries) {
  std::unordered_set<std::string> folders;
  KnownFolders known;
  // Entries come folder by folder: a folder already asked about adds nothing new.
  std::string last_folder;
  bool asked = false;
  std::string target;
  entries.clear();
  entries.reserve(static_cast<std::size_t>(to - from));
  for (std::uint64_t i = from; i < to; ++i) {
    entries.push_back(reader.entry(i));
    const auto& entry = entries.back();
    if (!entry) return;  // the extraction reports it when it gets there
    const std::string& name = entry->name;
    if (nul_names[i] || filter_line(name, filters, inventory)) continue;
    auto safe = normalize_relative(name);
    if (!safe) continue;
    if (kRefuseWindowsNames && windows_refuses_name(*safe)) continue;
    std::string relative = utf8_name(std::move(*safe));
    if (under_record_name(relative)) continue;
    const bool folder_entry = entry->is_directory || ends_with_separator(name);
    join_into(target, game_folder, relative);
    const fs::file_type existing = entry_type_at(target);
    if (!folder_entry && options.hotfix && is_missing(existing)) continue;
    const std::string_view folder = folder_entry ? std::string_view(relative) : parent_of(relative);
    if (!asked || folder != last_folder) {
      for (auto& f : missing_folders(game_folder, folder, known))
        if (folders.insert(f).second) plan.folders.push_back(std::move(f));
      last_folder.assign(folder);
      asked = true;
    }
    if (folder_entry) continue;
    if (existing == fs::file_type::directory) continue;  // fails without changing anything
    if (existing != fs::file_type::not_found && existing != fs::file_type::none) {
      plan.modified.push_back(std::move(relative));
    } else {
      plan.added.push_back(std::move(relative));
    }
  }
}

ZipFailure written_failure(int err, const fs::path& target, const ZipEntry& entry) {
  return ZipFailure{ZipFault::WriteFailed, 0, err, entry.name, target, {}};
}

// Large entries are inflated on helper threads, each with a reader of its own, while the
// extraction goes on placing the entries after them in order: the decisions, the backups, the
// records and the lines stay on the extraction's thread; a helper only fills a file that is
// already created and recorded. A failed copy stops the extraction at its next entry, and the
// layer fails with the failure of the earliest entry.
class ParallelCopies {
 public:
  static constexpr std::uint64_t kLargeEntry = std::uint64_t{8} << 20;

  ParallelCopies(const fs::path& archive, const fs::path& shown_as)
      : archive_(archive), shown_as_(shown_as) {
    const unsigned cores = std::thread::hardware_concurrency();
    helpers_ = cores > 1 ? std::min(cores - 1, 3u) : 0;
  }
  ~ParallelCopies() { finish(); }
  ParallelCopies(const ParallelCopies&) = delete;
  ParallelCopies& operator=(const ParallelCopies&) = delete;

  // Whether a helper took the copy into `fd` (and will close it); otherwise the caller copies.
  bool start(const ZipEntry& entry, int fd, std::string_view target) {
    if (helpers_ == 0 || entry.size < kLargeEntry) return false;
    std::size_t running = 0;
    for (const auto& job : jobs_) running += job->done.load() ? 0 : 1;
    if (running >= helpers_) return false;
    auto job = std::make_unique<Job>();
    job->entry = entry;
    job->fd = fd;
    job->target = path_from_utf8(target);
    Job* j = job.get();
    jobs_.push_back(std::move(job));
    try {
      j->thread = std::thread([this, j] {
        j->status = copy(*j);
        if (!j->status.empty()) failed_ = true;
        j->done = true;
      });
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;  // no thread to be had: the caller copies it itself
    }
    return true;
  }

  bool failed() const { return failed_.load(); }

  // Waits for every copy; the failure of the earliest entry, if any.
  Status finish() {
    for (auto& job : jobs_)
      if (job->thread.joinable()) job->thread.join();
    for (auto& job : jobs_)
      if (!job->status.empty()) return job->status;
    return {};
  }

 private:
  struct Job {
    ZipEntry entry;
    int fd = -1;
    fs::path target;
    Status status;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  Status copy(Job& job) {
    ZipFailure failure;
    auto reader = ZipReader::open(archive_);
    if (!reader) {
      failure = reader.failure();
    } else {
      int write_error = 0;
      failure = reader->read(job.entry, [&](std::string_view chunk) {
        if (write_all(job.fd, chunk)) return true;
        write_error = errno;
        return false;
      });
      if (write_error != 0) failure = written_failure(write_error, job.target, job.entry);
    }
    if (::close(job.fd) != 0 && !failure) failure = written_failure(errno, job.target, job.entry);
    return archive_failure_text(shown_as_, failure);
  }

  fs::path archive_;
  fs::path shown_as_;
  unsigned helpers_ = 0;
  std::vector<std::unique_ptr<Job>> jobs_;  // in entry order
  std::atomic<bool> failed_{false};
};

}  // namespace

void InstallLists::add_added(const std::string& path) {
  if (!added_set_.insert(path).second) return;
  added_.push_back(path);
}

void InstallLists::add_modified(const std::string& path) {
  if (!modified_set_.insert(path).second) return;
  modified_.push_back(path);
}

void InstallLists::add_folder(const std::string& path) {
  if (folder_set_.insert(path).second) folders_.push_back(path);
}

void InstallLists::forget(const std::unordered_set<std::string>& paths) {
  if (paths.empty()) return;
  auto drop = [&](std::vector<std::string>& list, std::unordered_set<std::string>& set) {
    std::erase_if(list, [&](const std::string& path) {
      if (paths.count(path) == 0) return false;
      set.erase(path);
      return true;
    });
  };
  drop(added_, added_set_);
  drop(modified_, modified_set_);
}

void InstallLists::move_into(Manifest& manifest) {
  manifest.added_files = std::move(added_);
  manifest.modified_files = std::move(modified_);
  manifest.added_folders = std::move(folders_);
  *this = InstallLists();
}

InventoryIndex index_inventory(const std::vector<InventoryFile>& inventory) {
  InventoryIndex index;
  index.reserve(inventory.size());
  for (const auto& item : inventory) index.emplace(item.path, item.type);  // first one wins
  return index;
}

std::optional<std::uint64_t> DownloadProgress::add(std::uint64_t bytes) {
  received_ += bytes;
  if (announced_ == 0) return std::nullopt;
  double ratio = static_cast<double>(received_) / static_cast<double>(announced_);
  auto percent = static_cast<std::uint64_t>(ratio * 100.0);
  if (percent <= last_) return std::nullopt;
  last_ = percent;
  return percent;
}

Status check_archive_url(std::string_view url, bool release_build) {
  auto refused = [&] {
    return fmt::format("Güvenli olmayan arşiv adresi (yalnızca https kabul edilir): {}",
                       redact_url(url));
  };
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return "Bellek yetmedi";
  std::string text(url);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return fmt::format("Geçersiz arşiv adresi ({})", curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  std::string s = scheme ? scheme : "";
  std::string h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return {};
  // Plain http serves the tests' loopback servers; a release build has none.
  if (s == "http" && !release_build && is_loopback_host(h)) return {};
  return refused();
}

Result<TempFile> download_archive(EventSink& events, const HttpClient& client,
                                  std::string_view url) {
  using R = Result<TempFile>;
  log_line(events, " ⬇️ Bulut sunucusundan veriler çekiliyor (İndirme başladı)...");
  if (Status bad = check_archive_url(url); !bad.empty()) return R::fail(bad);

  std::optional<TempFile> file;
  Status refused;  // why the head was not accepted
  std::optional<DownloadProgress> progress;
  HttpRequest request;
  request.url = std::string(url);
  // Every hop, not only the last: a redirect through plain http already exposes the archive.
  if (config::kReleaseBuild) request.redirect_protocols = "https";
  request.on_redirect = [](std::string_view next) { return check_archive_url(next); };
  request.on_head = [&](const HttpResponse& head) {
    // A redirect must not take the archive off https.
    if (Status bad = check_archive_url(head.final_url); !bad.empty()) {
      refused = std::move(bad);
      return false;
    }
    if (!is_success_status(head.status)) {
      refused = fmt::format("Sunucu hatası: HTTP {}", status_text(head.status));
      return false;
    }
    auto made = make_download_file();
    if (!made) {
      refused = made.error();
      return false;
    }
    file.emplace(std::move(*made));
    progress.emplace(head.content_length.value_or(0));
    return true;
  };
  // The chunks gather into one write of up to kWriteBatch bytes; whatever a progress event
  // counts is on disk before the event goes out, as when every chunk was written on its own.
  std::string pending;
  auto flush = [&]() -> Status {
    if (pending.empty()) return {};
    if (!write_all(file->fd(), pending)) return path_error(errno, file->path());
    pending.clear();
    return {};
  };
  BodySink sink = [&](std::string_view chunk) -> Status {
    while (!chunk.empty()) {
      std::string_view piece = chunk.substr(0, kReadChunk);
      chunk.remove_prefix(piece.size());
      if (pending.capacity() < kWriteBatch) pending.reserve(kWriteBatch);
      pending.append(piece);
      auto percent = progress->add(piece.size());
      if (percent || pending.size() + kReadChunk > kWriteBatch) {
        if (Status st = flush(); !st.empty()) return st;
      }
      if (percent) events.emit("download-progress", json(*percent));
    }
    return {};
  };
  auto response = client.send(request, sink);
  if (!response) return R::fail(response.error());
  if (!refused.empty()) return R::fail(refused);
  if (!file) return R::fail("Sunucu yanıtı alınamadı");  // no head came at all
  if (Status st = flush(); !st.empty()) return R::fail(st);
  // The descriptor stays open until the layer is done: it holds the file's lock.
  events.emit("download-progress", json(std::uint64_t{100}));
  log_line(events, " 📦 İndirme tamamlandı, arşiv okunuyor...");
  return std::move(*file);
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  const int err = rename_without_replacing(from, to);
  return err == 0 ? Status{} : path_error(err, to);
}

namespace {

// The extraction's own thread: every entry in order, large contents handed to `copies`.
Status extract_entries(EventSink& events, const fs::path& archive, const fs::path& shown_as,
                       const fs::path& game_folder, InstallLists& lists,
                       const PreviousFiles& previous_files, LayerOptions options,
                       const InstallFilters& filters, const InventoryIndex& inventory,
                       ParallelCopies& copies, std::uint32_t& count) {
  auto opened = open_zip_for_extraction(archive, shown_as);
  if (!opened) return opened.error();
  ZipReader& reader = opened->reader;
  const std::vector<bool>& nul_names = opened->nul_names;
  const std::uint64_t total = reader.size();
  std::uint64_t planned_from = 0, planned_to = 0;
  std::vector<ZipResult<ZipEntry>> planned;  // entries [planned_from, planned_to) as looked up
  MadeFolders made;
  // Reused from entry to entry: a small file must not cost more in allocations than on disk.
  std::string target_text, line;
  std::unordered_set<std::string> own_keys;  // what the package owns, by path_key
  if (kCaseInsensitiveNames) {
    for (const auto& p : previous_files) own_keys.insert(path_key(p));
    for (const auto& p : lists.added()) own_keys.insert(path_key(p));
    for (const auto& p : lists.modified()) own_keys.insert(path_key(p));
  }
  for (std::uint64_t i = 0; i < total; ++i) {
    if (copies.failed()) return {};  // the layer fails with the copy's text
    if (options.before_changes && i == planned_to) {
      planned_from = i;
      planned_to = std::min(total, i + std::max(kFirstBatch, i));
      PlannedChanges plan;
      plan_batch(reader, nul_names, i, planned_to, game_folder, options, filters, inventory, plan,
                 planned);
      if (!plan.added.empty() || !plan.modified.empty() || !plan.folders.empty()) {
        if (Status st = options.before_changes(plan); !st.empty()) return st;
      }
    }
    const std::size_t at = static_cast<std::size_t>(i - planned_from);
    auto entry =
        i >= planned_from && at < planned.size() ? std::move(planned[at]) : reader.entry(i);
    if (!entry) return archive_failure_text(shown_as, entry.failure());
    const std::string& name = entry->name;

    if (auto skipped = filter_line(name, filters, inventory)) {
      log_line(events, *skipped);
      continue;
    }

    // The normalised name is what lands on disk and in the lists, so uninstall and clean-up
    // meet the same text.
    if (nul_names[i]) continue;
    auto safe = normalize_relative(name);
    if (!safe) continue;
    const std::string relative = utf8_name(std::move(*safe));
    if (kRefuseWindowsNames && windows_refuses_name(relative)) {
      // "nul.txt" would write to the device, "a.txt:x" into a stream of "a.txt".
      log_line(events, fmt::format(" 🚫 Atlandı (Windows bu adı kabul etmez): {}", relative));
      continue;
    }
    join_into(target_text, game_folder, relative);
    auto target = [&] { return path_from_utf8(target_text); };
    if (under_record_name(relative)) {
      // Only the installer writes the package's records: a planted one could make uninstall
      // delete or "restore" game files.
      log_line(events, fmt::format(" 🚫 Atlandı (Kurulum kaydı arşivden yazılamaz): {}", relative));
      continue;
    }

    if (entry->is_directory || ends_with_separator(name)) {
      make_folders(game_folder, relative, lists, made);
      continue;
    }
    // Refused before its file is made: a layer that fails here leaves no empty file behind.
    if (ZipFailure refused = ZipReader::check_readable(*entry))
      return archive_failure_text(shown_as, refused);

    // Outside hotfix mode the common case, a new file, is found out by creating it: one
    // system call instead of a look and then the creation. Any failure changes nothing and
    // leaves the look to tell the case apart, as before.
    int fd = -1;
    fs::file_type existing = fs::file_type::none;
    if (options.hotfix) {
      existing = entry_type_at(target_text);
      if (is_missing(existing)) {
        log_line(events,
                 fmt::format(" ⚠️ Atlandı (Eşleşme Bulunamadı): {}", lossy_utf8(name)));
        continue;
      }
    }

    make_folders(game_folder, parent_of(relative), lists, made);
    line.assign(" 📄 Yerleştiriliyor: ").append(relative);
    log_line(events, line);

    if (!options.hotfix) {
      fd = open_for_writing_at(target_text, true);
      existing = fd >= 0 ? fs::file_type::not_found : entry_type_at(target_text);
    }
    const bool exists = !is_missing(existing);

    if (existing == fs::file_type::directory) {
      // A folder is never moved to a backup or deleted in place of a file.
      return path_error(EISDIR, target());
    }
    if (!exists) {
      lists.add_added(relative);
    } else {
      // Exactly this path, as recorded, where names keep their case: another file that
      // differs only in letter case is a game file of its own. On Windows it is this file.
      const bool own = previous_files.count(relative) != 0 || lists.has(relative) ||
                       (kCaseInsensitiveNames && own_keys.count(path_key(relative)) != 0);
      // Named after the game file as stored, so that uninstall gives back its letter case.
      const fs::path backup =
          backup_path_for(kCaseInsensitiveNames ? stored_spelling(target()) : target());
      bool has_backup = exists_no_follow(backup);
      if (!own && !has_backup) {
        Status moved = rename_no_replace(target(), backup);
        if (moved.empty()) {
          lists.add_modified(relative);
        } else if (exists_no_follow(backup)) {
          has_backup = true;  // one appeared meanwhile: it is the older copy, keep it
        } else {
          // Overwriting it now would lose the original for good.
          return moved;
        }
      }
      if (own || has_backup) {
        std::error_code ec;
        fs::remove(target(), ec);
        if (has_backup)
          lists.add_modified(relative);
        else
          lists.add_added(relative);
      }
    }

    if (kCaseInsensitiveNames) own_keys.insert(path_key(relative));
    // Never through a link: one left where a deletion failed must not lead the write elsewhere.
    if (fd < 0) fd = open_for_writing_at(target_text, false);
    if (fd < 0) return path_error(-fd, target());
    if (copies.start(*entry, fd, target_text)) {
      ++count;
      continue;
    }
    int write_error = 0;
    ZipFailure st = reader.read(*entry, [&](std::string_view chunk) {
      if (write_all(fd, chunk)) return true;
      write_error = errno;
      return false;
    });
    if (write_error != 0) st = written_failure(write_error, target(), *entry);
    if (::close(fd) != 0 && !st) st = written_failure(errno, target(), *entry);
    if (st) return archive_failure_text(shown_as, st);
    ++count;
  }
  return {};
}

}  // namespace

Status extract_layer(EventSink& events, const fs::path& archive, const fs::path& shown_as,
                     const fs::path& game_folder, InstallLists& lists,
                     const PreviousFiles& previous_files, LayerOptions options,
                     const InstallFilters& filters, const InventoryIndex& inventory) {
  std::uint32_t count = 0;
  ParallelCopies copies(archive, shown_as);
  Status st = extract_entries(events, archive, shown_as, game_folder, lists, previous_files,
                              options, filters, inventory, copies, count);
  // Every copy a helper took belongs to an entry before the one the extraction stopped at.
  if (Status copied = copies.finish(); !copied.empty()) return copied;
  if (!st.empty()) return st;
  log_line(events, fmt::format(" ✅ Katman başarıyla işlendi (Toplam {} dosya aktarıldı).", count));
  return {};
}

Status install_layer(EventSink& events, const HttpClient& client, std::string_view url,
                     const fs::path& game_folder, InstallLists& lists,
                     const PreviousFiles& previous_files, LayerOptions options,
                     const InstallFilters& filters, const InventoryIndex& inventory) {
  auto file = download_archive(events, client, url);
  if (!file) return file.error();
  // The user knows the archive by its address; the query may hold a signature.
  return extract_layer(events, file->path(), path_from_utf8(redact_url(url)), game_folder, lists,
                       previous_files, options, filters, inventory);
}

}  // namespace kavrin::installer
