/*
 * Finds a newer version of the program, downloads it and puts it in place of the installed one. A
 * "check" runs on the shared pool: the feed is fetched over https, its version is compared with
 * the running one, and a newer update is kept in the resource table under the rid the page
 * receives. "download_and_install" takes that rid, checks the signature's trusted comment and the
 * versions before any request, then streams the package to a temporary file, verifies it and
 * renames it over the program. Settings, event sink and the flag admitting one install at a time
 * sit in one UpdaterState shared by the handlers and their threads.
 */
#include "platform/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "platform/bridge_protocol.hpp"
#include "platform/fetch_scope.hpp"
#include "platform/minisign.hpp"
#include "platform/resources.hpp"

namespace kavrin::platform {

namespace {

// 1 MiB, the most that is held in memory for a feed.
constexpr std::uint64_t kFeedLimit = 1u << 20;
// 64 KiB: progress is reported once at least this much has gathered, not for each chunk.
constexpr std::uint64_t kProgressStep = 64u << 10;
// Ten redirects are followed and the eleventh is refused, so one call makes at most eleven
// requests.
constexpr long kMaxHops = 10;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Judged by the parsed origin, not by the text's prefix; a URL without an origin counts as not
// https.
bool is_https(std::string_view url) {
  auto origin = url_origin(url);
  return origin && origin->scheme == "https";
}

// Takes plain decimal digits only. "0" is fine, but an empty text, "01", "-1", "1x" and a value
// too large for 64 bits all give nullopt.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece,
// which lets the callers refuse such input. The pieces are views into `s`, whose text must outlive
// them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

const std::string* text_member(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// What was fetched, as a failure text names it first.
constexpr std::string_view kFeed = "Güncelleme bilgisi";
constexpr std::string_view kPackage = "Güncelleme dosyası";

std::string not_fetched(std::string_view what, std::string_view why) {
  return fmt::format("{} alınamadı: {}", what, why);
}

std::string not_https(std::string_view what) {
  return not_fetched(what, "adresi güvenli (https) değil");
}

// Sends `req` and follows its redirects here, one hop at a time, so that a hop to anything
// but https is refused before it is requested. `on_final` sees the last head (false stops).
// A failure of `sink` comes back as it is; the client's own is named by `what`.
Result<HttpResponse> send_https_only(const HttpClient& client, HttpRequest req,
                                     const std::function<bool(const HttpResponse&)>& on_final,
                                     const BodySink& sink, std::string_view what) {
  bool sink_failed = false;
  // The client reports its own failures and those of the sink in the same error. The flag
  // remembers that the last chunk was refused by the sink, so that the sink's ready-made text is
  // not wrapped in a second "not fetched" message.
  const BodySink watched = [&](std::string_view chunk) {
    Status bad = sink(chunk);
    sink_failed = !bad.empty();
    return bad;
  };
  for (long hop = 0;; ++hop) {
    // The client must not follow redirects itself, or a hop would be requested before its scheme
    // is checked below.
    req.max_redirects = 0;
    std::string location;
    req.on_head = [&](const HttpResponse& head) {
      // A redirect is caught at its head, and returning false stops it there, so neither
      // `on_final` nor the sink gets anything of it. A redirect status without a Location goes to
      // `on_final` as a final answer; the callers then refuse it as no success.
      if (const std::string* loc = find_header(head.headers, "Location");
          loc != nullptr && is_redirect(head.status)) {
        location = *loc;
        return false;
      }
      return on_final(head);
    };
    auto answer = client.send(req, watched);
    if (!answer && !sink_failed)
      return Result<HttpResponse>::fail(not_fetched(what, answer.error()));
    // An empty location means this was the last hop. An answer whose head `on_final` refused also
    // leaves here as an answer and not as a failure, so the caller has to keep its own reason, as
    // download_and_install does in `head_problem`.
    if (!answer || location.empty()) return answer;
    if (hop + 1 > kMaxHops)
      return Result<HttpResponse>::fail(not_fetched(what, "çok fazla yönlendirme var"));
    // The location may be relative, so it is resolved against the URL of this hop, not the first
    // one.
    auto next = resolve_web_url(req.url, location);
    if (!next || next->scheme != "https")
      return Result<HttpResponse>::fail(
          not_fetched(what, "güvenli olmayan (https dışı) bir adrese yönlendirildi"));
    req.url = next->normalized;
  }
}

}  // namespace

// What is returned has passed parse_version, and download_and_install relies on that when it
// dereferences a second parse unchecked. "kavrin 0.2.0 x" gives "0.2.0"; "kavrin 0.2" gives
// nullopt.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  // "kavrin 0.2.0", optionally followed by more fields after a blank or a tab.
  constexpr std::string_view kPrefix = "kavrin ";
  if (!trusted_comment.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = trusted_comment.substr(kPrefix.size());
  rest = rest.substr(0, rest.find_first_of(" \t"));
  if (!parse_version(rest)) return std::nullopt;
  return std::string(rest);
}

// Needs exactly three numbers, with an optional leading "v", pre-release and build part.
// "v1.2.3-beta.1+7" loses the "v" and "+7", then splits at the dash into pre "beta.1" and 1, 2, 3.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut before the dash is looked for: in "1.2.3+a-b" the dash belongs to the build part and must
  // not start a pre-release. The build part is dropped, so it never affects a comparison.
  text = text.substr(0, text.find('+'));
  Version v;
  // The first dash splits, so later ones stay in the pre-release: "1.2.3-rc-1" has pre "rc-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (v.pre.empty()) return std::nullopt;
    // Refuses "1.2.3-a..b" for its empty identifier and "1.2.3-a_b" for the character.
    for (auto id : split(v.pre, '.'))
      if (id.empty() ||
          id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
              std::string_view::npos)
        return std::nullopt;
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Returns -1, 0 or 1 in the precedence order of semantic versioning. For example 1.2.0-beta <
// 1.2.0-beta.2 < 1.2.0-beta.11 < 1.2.0.
int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;  // a release outranks its pre-releases
  }
  auto ia = split(a.pre, '.'), ib = split(b.pre, '.');
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
    if (na && nb) {
      // Two numeric identifiers are compared as text, so none can overflow: the longer one is
      // larger ("11" over "2"), and at equal length the order of the digits decides.
      if (ia[i].size() != ib[i].size()) return ia[i].size() < ib[i].size() ? -1 : 1;
      if (ia[i] != ib[i]) return ia[i] < ib[i] ? -1 : 1;
    } else if (na != nb) {
      // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-a.
      return na ? -1 : 1;
    } else if (ia[i] != ib[i]) {
      return ia[i] < ib[i] ? -1 : 1;
    }
  }
  // All shared identifiers were equal, so the version with more of them is the later one.
  if (ia.size() == ib.size()) return 0;
  return ia.size() < ib.size() ? -1 : 1;
}

// Chosen when the program is built; a build that is neither Windows nor 64-bit ARM names itself
// x86_64 Linux.
std::string_view update_target() {
#if defined(_WIN32)
  return "windows-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

// Three outcomes: a failure, an empty optional when nothing newer is offered, or the filled
// update. The versions are compared before the package is looked up, so a program that is up to
// date gets no error from a feed lacking its platform.
Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text, std::string_view current,
                                                   std::string_view target) {
  using R = Result<std::optional<UpdateInfo>>;
  auto unreadable = [](std::string_view why) {
    return fmt::format("Güncelleme bilgisi okunamadı: {}", why);
  };
  auto no_package = [](std::string_view platform) {
    return fmt::format(
        "Güncelleme bilgisinde bu sistem ({}) için bir paket yok; daha sonra tekrar deneyin",
        platform);
  };
  auto parsed = parse_strict(text);
  if (!parsed || !parsed.value->is_object())
    return R::fail(unreadable("yanıt bir JSON nesnesi değil"));
  const json& feed = *parsed.value;
  const std::string* version = text_member(feed, "version");
  if (version == nullptr) return R::fail(unreadable("sürüm numarası yok"));
  auto offered = parse_version(*version);
  if (!offered)
    return R::fail(unreadable(fmt::format("\"{}\" geçerli bir sürüm numarası değil", *version)));
  auto running = parse_version(current);
  if (!running)
    return R::fail(fmt::format(
        "Programın sürüm numarası (\"{}\") geçerli değil; güncellemeler denetlenemiyor", current));
  // Only a newer version is an update: never the same one again, never a downgrade.
  if (compare_versions(*offered, *running) <= 0) return std::optional<UpdateInfo>{};

  // A feed may carry `url` and `signature` at its top level, or per target under "platforms". Once
  // "platforms" is present only its entry counts; the top level is no fallback.
  const json* package = &feed;
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    if (!platforms->is_object()) return R::fail(unreadable("platform listesi geçersiz"));
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) return R::fail(no_package(target));
    package = &*entry;
  }
  const std::string* url = text_member(*package, "url");
  const std::string* signature = text_member(*package, "signature");
  if (url == nullptr || signature == nullptr) return R::fail(no_package(target));
  UpdateInfo info;
  // The "v" is dropped for display and for the answer to the page: "v1.3.0" becomes "1.3.0".
  info.version = version->starts_with('v') ? version->substr(1) : *version;
  info.current_version = std::string(current);
  // Date and notes are optional and are read from the top level even when the package comes from
  // "platforms"; left empty, they reach the page as null.
  if (const std::string* date = text_member(feed, "pub_date")) info.date = *date;
  if (const std::string* notes = text_member(feed, "notes")) info.body = *notes;
  info.url = *url;
  info.signature = *signature;
  return std::optional<UpdateInfo>(std::move(info));
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings) {
  using R = Result<std::optional<UpdateInfo>>;
  if (!is_https(settings.endpoint)) return R::fail(not_https(kFeed));
  HttpClient client(settings.client);
  HttpRequest req;
  req.url = settings.endpoint;
  req.headers.push_back({"Accept", "application/json"});
  std::string body;
  auto answer = send_https_only(
      client, req, [](const HttpResponse&) { return true; },
      [&](std::string_view chunk) -> Status {
        // Checked before appending, so the body never grows past the limit, whatever length the
        // server announced.
        if (body.size() + chunk.size() > kFeedLimit)
          return not_fetched(kFeed, fmt::format("yanıt {} bayttan büyük", kFeedLimit));
        body.append(chunk);
        return "";
      },
      kFeed);
  if (!answer) return R::fail(answer.error());
  // 204 is the server's way to say there is no update; it has no body to parse, so it is handled
  // before the feed is read.
  if (answer->status == 204) return std::optional<UpdateInfo>{};
  if (!is_success_status(answer->status))
    return R::fail(
        not_fetched(kFeed, fmt::format("sunucu {} yanıtını verdi", status_text(answer->status))));
  return read_update_feed(body, settings.current_version, settings.target);
}

// Returns an empty Status on success and the failure text otherwise. The installed program is
// untouched until the rename near the end, so a failure before that leaves it as it was.
Status download_and_install(const UpdaterSettings& settings, const UpdateInfo& update,
                            const DownloadEvents& events) {
  if (!is_https(update.url)) return not_https(kPackage);
  if (settings.public_key.empty())
    return "Bu sürümde güncellemeleri doğrulayacak anahtar yok; güncelleme kurulamaz. Programın "
           "son sürümünü web sitesinden indirin.";
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return key.error();
  auto sig = parse_minisign_signature(update.signature);
  if (!sig) return sig.error();
  // A signature by another key, or with an altered trusted comment, fails before anything is
  // downloaded. The version installed is the one the signature names (its trusted comment),
  // never only the feed's word: an older signed package offered as a newer version is refused
  // here too.
  if (auto bad = verify_trusted_comment(*key, *sig); !bad.empty()) return bad;
  auto named = signed_version(sig->trusted_comment);
  // All three versions are parsed again here, so the install does not rest on the earlier check.
  // With 1.4.0 running, a feed offering 2.0.0 with a signature naming 1.3.0 fails the first
  // comparison; if both say 1.3.0, the second refuses it.
  auto offered = parse_version(update.version);
  auto running = parse_version(settings.current_version);
  if (!named) return "Güncellemenin imzası bir sürüm belirtmiyor; güncelleme kurulmadı.";
  if (!offered || compare_versions(*parse_version(*named), *offered) != 0)
    return fmt::format(
        "Güncellemenin imzası {} sürümü için, sunulan sürüm ise {}; güncelleme kurulmadı.", *named,
        update.version);
  if (!running || compare_versions(*offered, *running) <= 0)
    return fmt::format("Güncelleme ({}) kurulu sürümden ({}) yeni değil; güncelleme kurulmadı.",
                       *named, settings.current_version);

  const std::filesystem::path& target = settings.executable;
  if (target.empty() || !target.is_absolute())
    return "Kurulu programın yeri bulunamadı; güncelleme kurulamıyor.";
  struct stat installed {};
  mode_t mode = 0755;
  // The new program takes over the permission bits of the old one, without any set-user-ID or
  // set-group-ID bit; 0755 serves when the old file cannot be examined.
  if (::stat(target.c_str(), &installed) == 0) mode = installed.st_mode & 0777;

  // The package is written beside the program (same file system, so the final rename is
  // atomic) under a name of our own, and checked there: the bytes checked are the bytes
  // that become the program.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return fmt::format(
        "Güncelleme programın klasörüne yazılamadı: {}. Klasöre yazma izniniz olduğundan emin "
        "olun.",
        os_message(errno));
  const std::filesystem::path temp(name.data());
  bool keep = false;
  // Closes the descriptor on every return from here on and deletes the temporary file unless
  // `keep` was set. It is declared after `temp` and `keep`, so it is destroyed before the two
  // variables it refers to.
  struct Cleanup {
    int fd;
    const std::filesystem::path& temp;
    bool& keep;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!keep) ::unlink(temp.c_str());
    }
  } cleanup{fd, temp, keep};

  // Reads errno when called, so call it directly after the failed operation, before anything else
  // can change it.
  auto not_written = [] {
    return fmt::format("Güncelleme diske yazılamadı: {}", os_message(errno));
  };
  Status head_problem;
  std::uint64_t pending = 0;
  std::uint64_t received = 0;
  const std::uint64_t limit = settings.max_package_bytes;
  const std::string too_large = not_fetched(kPackage, fmt::format("dosya {} bayttan büyük", limit));
  HttpRequest req;
  req.url = update.url;
  auto on_final = [&](const HttpResponse& head) {
    if (!is_success_status(head.status)) {
      head_problem =
          not_fetched(kPackage, fmt::format("sunucu {} yanıtını verdi", status_text(head.status)));
      return false;
    }
    // An early refusal when the server announces a length. The announcement may be missing or
    // wrong, so the sink also counts the bytes that arrive.
    if (head.content_length && *head.content_length > limit) {
      head_problem = too_large;
      return false;
    }
    if (events.started) events.started(head.content_length);
    return true;
  };
  HttpClient client(settings.client);
  auto answer = send_https_only(
      client, req, on_final,
      [&](std::string_view chunk) -> Status {
        received += chunk.size();
        if (received > limit) return too_large;
        if (!write_all(fd, chunk)) return not_written();
        // With chunks of 40,000 bytes the first reports nothing and the second reports 80,000 and
        // resets the count. The remainder is reported after the transfer, so the reported amounts
        // add up to the bytes received.
        pending += chunk.size();
        if (pending >= kProgressStep) {
          if (events.progress) events.progress(pending);
          pending = 0;
        }
        return "";
      },
      kPackage);
  if (!answer) return answer.error();
  // Needed besides the check above, because a head refused by `on_final` stops the transfer
  // without making `answer` a failure.
  if (!head_problem.empty()) return head_problem;
  if (pending > 0 && events.progress) events.progress(pending);
  // Marks the end of the download, not of the install: the verification and the rename below can
  // still fail.
  if (events.finished) events.finished();

  if (::fsync(fd) != 0) return not_written();
  // Verified through the descriptor the package was written to, so the check does not depend on
  // what the path names by now. The file gets the program's mode only after this passes.
  if (auto bad = verify_minisign_fd(*key, *sig, fd); !bad.empty()) return bad;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return not_written();
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return fmt::format("Kurulu program yenisiyle değiştirilemedi: {}", os_message(errno));
  // The temporary name has become the program, so the cleanup must now only close the descriptor.
  keep = true;
  // Syncing the folder asks for the rename itself to reach the disk. A failure here is not
  // reported, since the new program is already in place.
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}

namespace {

// Held by shared_ptr in both handlers and in each running task, so it lasts until the last of them
// is done. `sink` is not owned and stays null until the service is attached.
struct UpdaterState {
  UpdaterSettings settings;
  EventSink* sink = nullptr;
  std::atomic<bool> installing{false};
};

// The package's URL and signature are not sent: the page names the update by its rid, and the
// install uses the stored copy.
json update_answer(std::uint64_t rid, const UpdateInfo& u) {
  json j = json::object();
  j["rid"] = rid;
  j["currentVersion"] = u.current_version;
  j["version"] = u.version;
  j["date"] = u.date.empty() ? json(nullptr) : json(u.date);
  j["body"] = u.body.empty() ? json(nullptr) : json(u.body);
  return j;
}

json download_event(std::string_view kind, json data) {
  json j = json::object();
  j["event"] = std::string(kind);
  // An event without data, such as "Finished", has no "data" key at all rather than a null one.
  if (!data.is_null()) j["data"] = std::move(data);
  return j;
}

}  // namespace

PlatformService updater_service(UpdaterSettings settings) {
  auto state = std::make_shared<UpdaterState>();
  state->settings = std::move(settings);
  PlatformService service;
  service.name = "updater";
  service.attach = [state](HostHandle& host) { state->sink = &host; };
  service.handle = [state](std::string_view op, const json& args, const Reply& reply) {
    if (op == "check") {
      // The handler returns at once and the worker answers later, so `reply` and the state are
      // captured by value.
      service_pool().spawn([state, reply] {
        auto found = check_for_update(state->settings);
        if (!found) {
          reply.reject(json(found.error()));
        } else if (!*found) {
          // Null tells the page that there is nothing newer; a failed check is a rejection
          // instead.
          reply.resolve(json(nullptr));
        } else {
          auto info = std::make_shared<UpdateInfo>(std::move(**found));
          std::uint64_t rid = resource_table().add(info);
          reply.resolve(update_answer(rid, *info));
        }
      });
      return true;
    }
    if (op == "download" || op == "install") {
      reply.reject(json("Güncelleme tek adımda indirilip kurulur (download_and_install)"));
      return true;
    }
    if (op != "download_and_install") return false;
    // `contains` comes before the index because indexing a const object with a missing key is
    // undefined.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) {
      reply.reject(json("download_and_install için `rid` gerekli"));
      return true;
    }
    // The shared pointer keeps the update alive if the page closes the rid during the install. The
    // rid is not used up either, so a failed install can be tried again with it.
    auto info = resource_table().get<UpdateInfo>(args["rid"].get<std::uint64_t>());
    if (!info) {
      reply.reject(
          json("Bu güncelleme artık bilinmiyor; programı yeniden başlatıp tekrar deneyin."));
      return true;
    }
    std::string channel;
    // Without a string in `onEvent` the channel stays empty and the install runs without events.
    if (auto on = args.find("onEvent"); on != args.end() && on->is_string()) {
      channel = on->get<std::string>();
      if (!is_valid_event_name(channel)) {
        reply.reject(json("Geçersiz olay adı"));
        return true;
      }
    }
    // The exchange tests and sets in one step, so of two simultaneous calls only one goes on. It
    // comes after the argument checks, because their early returns would otherwise leave the flag
    // set.
    if (state->installing.exchange(true)) {
      reply.reject(json("Bir güncelleme zaten kuruluyor; bitmesini bekleyin."));
      return true;
    }
    // A thread of its own, so that a long download does not hold one of the few shared workers.
    std::thread([state, info, channel, reply] {
      auto send = [&](std::string_view kind, json data) {
        if (state->sink != nullptr && !channel.empty())
          state->sink->emit(channel, download_event(kind, std::move(data)));
      };
      DownloadEvents events;
      // These callbacks capture `send` by reference, which holds because they are called from
      // within download_and_install, while this thread's locals still exist.
      events.started = [&](std::optional<std::uint64_t> length) {
        json data = json::object();
        data["contentLength"] = length ? json(*length) : json(nullptr);
        send("Started", std::move(data));
      };
      events.progress = [&](std::uint64_t n) {
        json data = json::object();
        data["chunkLength"] = n;
        send("Progress", std::move(data));
      };
      events.finished = [&] { send("Finished", json(nullptr)); };
      Status outcome = download_and_install(state->settings, *info, events);
      // Cleared before the answer is sent, so that a page which retries as soon as it is rejected
      // is not told that an install is still running.
      state->installing = false;
      if (outcome.empty())
        reply.resolve(json(nullptr));
      else
        reply.reject(json(outcome));
    }).detach();
    return true;
  };
  return service;
}

}  // namespace kavrin::platform
