#include "shell/commands/table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "core/claim.hpp"
#include "core/decode.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "games/detection.hpp"
#include "games/launch.hpp"
#include "games/path_store.hpp"
#include "installer/install.hpp"
#include "installer/packer.hpp"
#include "installer/payload.hpp"
#include "installer/uninstall.hpp"
#include "mutfak_engine/run.hpp"
#include "platform/os/system_processes.hpp"
#include "shell/commands/args.hpp"
#include "sync/pending.hpp"
#include "sync/records.hpp"
#include "sync/run.hpp"

namespace kavrin::shell {

bool is_deep_link(std::string_view arg) {
  return arg.starts_with("kavrin://");
}

namespace {

using Answer = Result<json>;

// A body's answer, and the work it leaves for after that answer has been sent, on the same
// thread: the command answers before its job begins.
struct Outcome {
  Outcome(json value) : answer(std::move(value)) {}      // NOLINT: implicit by design
  Outcome(Answer answer) : answer(std::move(answer)) {}  // NOLINT: implicit by design
  Outcome(Answer answer, std::function<void()> then)
      : answer(std::move(answer)), then(std::move(then)) {}
  Answer answer;
  std::function<void()> then;
};

using Run = Outcome (*)(const CommandContext&, Args&);
// What a long job waits under, from the call's arguments; "" for none.
using Key = std::string (*)(const Call&);

// Inline rows answer inside the dispatcher; tasks are short and run on the runtime's pool;
// long jobs run from the runtime's bounded queue, so however many are called, the short
// commands still find a free worker.
enum class Runs { Inline, Task, LongJob };

struct Row {
  std::string_view name;
  Runs runs;
  Run run;
  Key key = nullptr;
};

constexpr std::string_view kQueueFull =
    "Çok fazla iş sırada bekliyor; lütfen biraz sonra tekrar deneyin.";

Answer fail(std::string message) {
  return Answer::fail(std::move(message));
}
Answer null_answer() {
  return json(nullptr);
}

template <class T>
Answer text_or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

const auto kString = decode_string;
// A string argument as a view into the call, which outlives the command's body.
Result<std::string_view> decode_string_view(const json& v) {
  if (!v.is_string()) return Result<std::string_view>::fail(invalid_type(v, "a string"));
  return std::string_view(v.get_ref<const std::string&>());
}
const auto kStringView = decode_string_view;
const auto kU32 = decode_u32;

Outcome greet(const CommandContext&, Args& a) {
  std::string name;
  if (!a.get("name", kString, name)) return fail(a.error());
  return json(fmt::format("Merhaba {}! Kavrin'den selamlar.", name));
}

Outcome run_packer(const CommandContext& ctx, Args& a) {
  std::string game_exe_path;
  if (!a.get("gameExePath", kString, game_exe_path)) return fail(a.error());
  if (auto err = installer::run_packer(ctx.app, game_exe_path); !err.empty())
    return fail(std::move(err));
  return null_answer();
}

Outcome force_focus(const CommandContext& ctx, Args&) {
  ctx.app.force_focus();
  return null_answer();
}

Outcome launch_game(const CommandContext&, Args& a) {
  std::string game_exe_path;
  if (!a.get("gameExePath", kString, game_exe_path)) return fail(a.error());
  if (auto err = games::launch_game(game_exe_path); !err.empty()) return fail(std::move(err));
  return null_answer();
}

// Shows an existing folder in the desktop's file manager. Anything else (a missing path, a
// file, which the file manager would open or run) starts nothing and still answers null.
Outcome open_folder(const CommandContext&, Args& a) {
  std::string path;
  if (!a.get("path", kString, path)) return fail(a.error());
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return null_answer();
  // An absolute path cannot be taken for an option of the opener.
  auto folder = std::filesystem::absolute(path, ec);
  if (ec) return null_answer();
  ProcessSpec spec;
  spec.program = platform_program_name("explorer");
  spec.args = {utf8_of(folder)};
  if (auto err = spawn_detached(spec); !err.empty()) return fail(std::move(err));
  return null_answer();
}

Outcome uninstall_mod(const CommandContext&, Args& a) {
  std::string game_exe_path, mod_type;
  if (!a.get("gameExePath", kString, game_exe_path) || !a.get("modType", kString, mod_type))
    return fail(a.error());
  if (auto err = installer::uninstall_mod(game_exe_path, mod_type); !err.empty())
    return fail(std::move(err));
  return null_answer();
}

Outcome get_launch_url(const CommandContext& ctx, Args&) {
  for (const auto& arg : ctx.app.command_line())
    if (is_deep_link(arg)) return json(arg);
  return null_answer();
}

Outcome save_game_path(const CommandContext& ctx, Args& a) {
  std::string slug, path;
  if (!a.get("slug", kString, slug) || !a.get("path", kString, path)) return fail(a.error());
  if (auto err = games::save_game_path(ctx.app.app_data_dir(), slug, path); !err.empty())
    return fail(std::move(err));
  return null_answer();
}

Outcome remove_game_path(const CommandContext& ctx, Args& a) {
  std::string slug;
  if (!a.get("slug", kString, slug)) return fail(a.error());
  if (auto err = games::remove_game_path(ctx.app.app_data_dir(), slug); !err.empty())
    return fail(std::move(err));
  return null_answer();
}

Outcome get_manifest_info(const CommandContext&, Args& a) {
  std::string game_exe_path, mod_type;
  if (!a.get("gameExePath", kString, game_exe_path) || !a.get("modType", kString, mod_type))
    return fail(a.error());
  auto info = installer::get_manifest_info(game_exe_path, mod_type);
  return info ? installer::encode_manifest_info(*info) : json(nullptr);
}

Outcome verify_sync_status(const CommandContext&, Args& a) {
  std::string workspace_path;
  std::vector<sync::SyncFile> files;
  if (!a.get("workspacePath", kString, workspace_path) ||
      !a.get("files", sync::decode_sync_files, files))
    return fail(a.error());
  return json(sync::compute_pending_sync_files(workspace_path, std::move(files)).empty());
}

Outcome sync_project_files(const CommandContext& ctx, Args& a) {
  std::string workspace_path, auth_token;
  std::vector<sync::SyncFile> files;
  if (!a.get("workspacePath", kString, workspace_path) ||
      !a.get("files", sync::decode_sync_files, files) || !a.get("authToken", kString, auth_token))
    return fail(a.error());
  auto failures = sync::sync_project_files(ctx.app, workspace_path, std::move(files), auth_token);
  if (!failures) return fail(failures.error());
  return json(*failures);
}

Outcome start_game_listener(const CommandContext& ctx, Args&) {
  games::start_game_listener(ctx.app, os::system_processes());
  return null_answer();
}

Outcome get_saved_game_path(const CommandContext& ctx, Args& a) {
  std::string slug;
  if (!a.get("slug", kString, slug)) return fail(a.error());
  auto saved = games::get_saved_game_path(ctx.app.app_data_dir(), slug);
  if (!saved) return fail(saved.error());
  return text_or_null(*saved);
}

Outcome confirm_game_process(const CommandContext&, Args& a) {
  std::uint32_t pid = 0;
  if (!a.get("pid", kU32, pid)) return fail(a.error());
  auto path = games::confirm_game_process(os::system_processes(), pid);
  if (!path) return fail(path.error());
  return json(*path);
}

Outcome download_and_install(const CommandContext& ctx, Args& a) {
  installer::InstallPayload payload;
  if (!a.get("payload", installer::decode_install_payload, payload)) return fail(a.error());
  auto job = installer::prepare_install(ctx.app, std::move(payload));
  if (!job) return fail(job.error());
  // The worker runs once the null is out: the answer comes before any download.
  return {null_answer(), installer::install_work(std::move(*job))};
}

Outcome check_installed_mods(const CommandContext&, Args& a) {
  std::string game_exe_path;
  if (!a.get("gameExePath", kString, game_exe_path)) return fail(a.error());
  return json(installer::check_installed_mods(game_exe_path));
}

Outcome check_manifest_exists(const CommandContext&, Args& a) {
  std::string workspace_path;
  if (!a.get("workspacePath", kString, workspace_path)) return fail(a.error());
  return json(sync::check_manifest_exists(workspace_path));
}

Outcome get_pending_sync_files(const CommandContext&, Args& a) {
  std::string workspace_path;
  std::vector<sync::SyncFile> files;
  if (!a.get("workspacePath", kString, workspace_path) ||
      !a.get("files", sync::decode_sync_files, files))
    return fail(a.error());
  json pending = json::array();
  for (const auto& f : sync::compute_pending_sync_files(workspace_path, std::move(files)))
    pending.push_back(sync::to_json(f));
  return pending;
}

// Kitchen jobs are long jobs: the command answers null, then the job runs on the same
// long-job thread.
Outcome kavrin_grand_packer_processor(const CommandContext& ctx, Args& a) {
  std::uint32_t project_id = 0, target_version_id = 0;
  std::string version_name, patch_type, exclusion_keys_json, api_token, api_url;
  std::string_view manifest_json;  // read in place: an export of tens of megabytes
  // `exclusionKeysJson` must be there and be a string; the run reads nothing from it.
  if (!a.get("projectId", kU32, project_id) || !a.get("targetVersionId", kU32, target_version_id) ||
      !a.get("versionName", kString, version_name) || !a.get("patchType", kString, patch_type) ||
      !a.get("manifestJson", kStringView, manifest_json) ||
      !a.get("exclusionKeysJson", kString, exclusion_keys_json) ||
      !a.get("apiToken", kString, api_token) || !a.get("apiUrl", kString, api_url))
    return fail(a.error());
  std::string refusal;
  auto parsed = mutfak::parse_packer_manifest(manifest_json, refusal);
  return {null_answer(),
          mutfak::grand_packer_job(
              ctx.app, {project_id, target_version_id, std::move(version_name),
                        std::move(patch_type), std::move(parsed.manifest), std::move(api_token),
                        std::move(api_url), std::move(refusal), std::move(parsed.lines)})};
}

Outcome kavrin_hotfix_merge_processor(const CommandContext& ctx, Args& a) {
  std::uint32_t project_id = 0, target_version_id = 0;
  std::string manifest_json, api_token, api_url;
  if (!a.get("projectId", kU32, project_id) || !a.get("targetVersionId", kU32, target_version_id) ||
      !a.get("manifestJson", kString, manifest_json) || !a.get("apiToken", kString, api_token) ||
      !a.get("apiUrl", kString, api_url))
    return fail(a.error());
  std::string refusal;
  auto manifest = mutfak::parse_job_json(manifest_json, "manifestJson", refusal);
  return {null_answer(),
          mutfak::hotfix_merge_job(
              ctx.app, {project_id, target_version_id, std::move(manifest), std::move(api_token),
                        std::move(api_url), std::move(refusal)})};
}

// A sync run waits for the run before it on the same workspace, keyed as its lock is, so the
// waiting one holds neither a thread nor the lock file. Installs, uninstalls and kitchen jobs
// are refused, not kept waiting, while their folder or target is busy: their bodies say so.
std::string workspace_key(const Call& call) {
  if (call.is_bytes) return {};
  const json* path = find_last(call.args, "workspacePath");
  if (path == nullptr || !path->is_string()) return {};
  return "workspace\n" + folder_key(path->get_ref<const std::string&>());
}

// About what a waiting call holds: its nodes and their text. Walked without recursion, since
// the page may send deep nesting.
std::size_t waiting_weight(const Call& call) {
  constexpr std::size_t kNode = sizeof(json) + 16, kMember = 64, kText = 32;
  std::size_t weight = sizeof(Call) + call.cmd.size();
  std::vector<const json*> open{&call.args};
  while (!open.empty()) {
    const json* node = open.back();
    open.pop_back();
    weight += kNode;
    if (node->is_string()) {
      weight += kText + node->get_ref<const std::string&>().size();
    } else if (node->is_object()) {
      for (const auto& [key, value] : node->items()) {
        weight += kMember + key.size();
        open.push_back(&value);
      }
    } else if (node->is_array()) {
      for (const auto& value : *node) open.push_back(&value);
    }
  }
  return weight;
}

constexpr auto kTable = std::to_array<Row>({
    {"greet", Runs::Inline, greet},
    {"run_packer", Runs::Inline, run_packer},
    {"force_focus", Runs::Inline, force_focus},
    {"launch_game", Runs::Inline, launch_game},
    {"open_folder", Runs::Inline, open_folder},
    {"uninstall_mod", Runs::LongJob, uninstall_mod},
    {"get_launch_url", Runs::Inline, get_launch_url},
    {"save_game_path", Runs::Inline, save_game_path},
    {"remove_game_path", Runs::Inline, remove_game_path},
    {"get_manifest_info", Runs::Inline, get_manifest_info},
    {"verify_sync_status", Runs::Task, verify_sync_status},
    {"sync_project_files", Runs::LongJob, sync_project_files, workspace_key},
    {"start_game_listener", Runs::Inline, start_game_listener},
    {"get_saved_game_path", Runs::Inline, get_saved_game_path},
    {"confirm_game_process", Runs::Inline, confirm_game_process},
    {"download_and_install", Runs::LongJob, download_and_install},
    {"check_installed_mods", Runs::Inline, check_installed_mods},
    {"check_manifest_exists", Runs::Task, check_manifest_exists},
    {"get_pending_sync_files", Runs::Task, get_pending_sync_files},
    {"kavrin_grand_packer_processor", Runs::LongJob, kavrin_grand_packer_processor},
    {"kavrin_hotfix_merge_processor", Runs::LongJob, kavrin_hotfix_merge_processor},
});

constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

// A name outside these lengths is refused before the table is searched; both come from the
// rows, so a new command never falls outside them.
constexpr std::size_t kShortest = [] {
  std::size_t n = kTable[0].name.size();
  for (const auto& row : kTable) n = std::min(n, row.name.size());
  return n;
}();
constexpr std::size_t kLongest = [] {
  std::size_t n = 0;
  for (const auto& row : kTable) n = std::max(n, row.name.size());
  return n;
}();

const Row* find_row(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return nullptr;
  for (const auto& row : kTable)
    if (row.name == name) return &row;
  return nullptr;
}

void answer(const Row& row, const CommandContext& ctx, Call& call, const Reply& reply) {
  Args args(row.name, call);
  Outcome outcome = [&]() -> Outcome {
    try {
      return row.run(ctx, args);
    } catch (const std::exception& e) {
      return fail(e.what());
    } catch (...) {
      return fail("Beklenmeyen bir hata oluştu.");  // a call is always answered
    }
  }();
  if (outcome.answer)
    reply.resolve(*outcome.answer);
  else
    reply.reject(json(outcome.answer.error()));
  if (outcome.then) {
    // A job holds its own decoded values; the call's arguments (a kitchen export of tens of
    // megabytes) are not kept while it runs.
    call.args = nullptr;
    outcome.then();
  }
}

}  // namespace

std::span<const std::string_view> command_names() {
  return kNames;
}

bool dispatch_command(const CommandContext& ctx, Call call, Reply reply) {
  const Row* row = find_row(call.cmd);
  if (row == nullptr) return false;
  switch (row->runs) {
    case Runs::Inline:
      answer(*row, ctx, call, reply);
      break;
    case Runs::Task:
      ctx.runtime.spawn([row, ctx, call = std::move(call), reply = std::move(reply)]() mutable {
        answer(*row, ctx, call, reply);
      });
      break;
    case Runs::LongJob: {
      LongJob job{row->key ? row->key(call) : std::string(), waiting_weight(call), nullptr};
      job.run = [row, ctx, call = std::move(call), reply]() mutable {
        answer(*row, ctx, call, reply);
      };
      if (!ctx.runtime.spawn_long(std::move(job))) reply.reject(json(std::string(kQueueFull)));
      break;
    }
  }
  return true;
}

}  // namespace kavrin::shell
