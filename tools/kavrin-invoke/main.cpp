// kavrin-invoke [--wait-event NAME] [--wait-idle] [--args-file PATH] [--timeout SECONDS]
//               COMMAND [JSON-ARGUMENTS]
//
// Runs one command through the real dispatcher with the program's configuration and folders.
// Prints {"ok":VALUE} or {"err":"TEXT"} for the answer and {"event":NAME,"payload":VALUE} for
// each event as it is emitted. Exit status: 0 after ok, 1 after err, 124 on timeout, 2 on
// usage errors.
//
// --wait-idle: after the answer (and the awaited event), also wait until every kitchen task has
// ended, so a caller can time a job to its real end.
// --args-file PATH: the JSON arguments from a file, for those past the system's limit on one
// argument (128 KiB on Linux), such as a kitchen manifest.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "mutfak_engine/run.hpp"
#include "shell/commands/table.hpp"

namespace {

std::mutex out_mu;
std::condition_variable changed;
std::optional<bool> answered_ok;
bool event_seen = false;

// Lines go out through one writer thread that takes everything queued in one go: an install
// emits a line per file, and a write and flush for each would cost more than the file.
struct OutQueue {
  std::mutex mu;
  std::condition_variable queued, drained;
  std::string pending;
  bool writer_busy = false;
  bool closing = false;
};
// Never destroyed: the writer thread waits on it until the process ends, and a condition
// variable destroyed with a waiter blocks the exit.
OutQueue& out_queue = *new OutQueue;

constexpr std::size_t kBatchBytes = std::size_t{1} << 16;

void print_line(const kavrin::json& line) {
  std::string text = kavrin::dump_compact(line) + "\n";
  std::lock_guard lock(out_queue.mu);
  const bool wake =
      out_queue.pending.empty() || out_queue.pending.size() + text.size() >= kBatchBytes;
  out_queue.pending += text;
  if (wake) out_queue.queued.notify_one();
}

// {"event":NAME,"payload":TEXT}, as print_line writes it, escaped straight into the queue.
void print_text_event(std::string_view name, std::string_view text) {
  std::lock_guard lock(out_queue.mu);
  const bool wake = out_queue.pending.empty();
  std::string& out = out_queue.pending;
  out += "{\"event\":";
  kavrin::append_json_string(out, name);
  out += ",\"payload\":";
  kavrin::append_json_string(out, text);
  out += "}\n";
  if (wake || out.size() >= kBatchBytes) out_queue.queued.notify_one();
}

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void writer_loop() {
  std::string batch;
  for (;;) {
    {
      std::unique_lock lock(out_queue.mu);
      out_queue.writer_busy = false;
      if (out_queue.pending.empty()) out_queue.drained.notify_all();
      out_queue.queued.wait(lock, [] { return !out_queue.pending.empty(); });
      // A burst of lines gathers for a moment and goes out in one write, a few milliseconds
      // late at most.
      out_queue.queued.wait_for(lock, std::chrono::milliseconds(2), [] {
        return out_queue.closing || out_queue.pending.size() >= kBatchBytes;
      });
      batch.swap(out_queue.pending);
      out_queue.writer_busy = true;
    }
    write_out(batch);
    batch.clear();
  }
}

[[noreturn]] void finish(int code) {
  {
    // Everything queued goes out before we leave.
    std::unique_lock lock(out_queue.mu);
    out_queue.closing = true;
    out_queue.queued.notify_all();
    out_queue.drained.wait(lock,
                           [] { return out_queue.pending.empty() && !out_queue.writer_busy; });
  }
  std::fflush(stdout);
  std::_Exit(code);  // detached workers may still run; do not wait for them
}

// Every event as a line; text payloads (a line per installed file) skip the json value.
class EventPrinter : public kavrin::EventSink {
 public:
  explicit EventPrinter(const std::string& wait_event) : wait_event_(wait_event) {}
  void emit(std::string_view name, const kavrin::json& value) override {
    std::lock_guard lock(out_mu);
    print_line({{"event", name}, {"payload", value}});
    seen(name);
  }
  void emit_text(std::string_view name, std::string_view text) override {
    std::lock_guard lock(out_mu);
    print_text_event(name, text);
    seen(name);
  }

 private:
  // Only the awaited event can end the wait: waking the main thread for every other one
  // costs two context switches per log line.
  void seen(std::string_view name) {
    if (!wait_event_.empty() && name == wait_event_) {
      event_seen = true;
      changed.notify_all();
    }
  }
  const std::string& wait_event_;
};

int usage() {
  std::fputs(
      "usage: kavrin-invoke [--wait-event NAME] [--wait-idle] [--args-file PATH] "
      "[--timeout SECONDS] COMMAND [JSON-ARGUMENTS]\n",
      stderr);
  return 2;
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  const int argc = static_cast<int>(argv.size());
  std::thread(writer_loop).detach();
  std::string wait_event;
  bool wait_idle = false;
  std::string args_file;
  double timeout_s = 600;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wait-event" && i + 1 < argc) {
      wait_event = argv[++i];
    } else if (a == "--wait-idle") {
      wait_idle = true;
    } else if (a == "--args-file" && i + 1 < argc) {
      args_file = argv[++i];
    } else if (a == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeout_s = std::strtod(argv[++i].c_str(), &end);
      if (end == nullptr || *end != '\0' || timeout_s < 0) return usage();
    } else if (a.starts_with("--") && positional.empty()) {
      return usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2 || (positional.size() == 2 && !args_file.empty()))
    return usage();
  if (!args_file.empty()) {
    std::ifstream in(kavrin::path_from_utf8(args_file), std::ios::binary);
    // Read at its size: a kitchen manifest's text is tens of megabytes.
    std::string text;
    std::error_code size_ec;
    if (auto size = std::filesystem::file_size(kavrin::path_from_utf8(args_file), size_ec);
        !size_ec) {
      text.resize(size);
      in.read(text.data(), static_cast<std::streamsize>(size));
      text.resize(static_cast<std::size_t>(in.gcount()));
    }
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      print_line({{"err", "cannot read " + args_file}});
      finish(2);
    }
    positional.push_back(std::move(text));
  }
  const std::string& command = positional[0];

  kavrin::Call call{command};
  if (positional.size() == 2) {
    auto parsed = kavrin::parse_keep_duplicates(positional[1]);
    if (!parsed) {
      print_line({{"err", parsed.error}});
      finish(1);
    }
    call.args = std::move(*parsed.value);
    std::string().swap(positional[1]);  // a kitchen manifest's text: tens of megabytes
  }

  EventPrinter sink(wait_event);
  kavrin::HeadlessApp app(sink, argv);
  auto* runtime = new kavrin::TaskRuntime();  // never destroyed: we leave with _Exit
  kavrin::shell::CommandContext ctx{app, *runtime};

  kavrin::Reply reply([](bool ok, const kavrin::json& value) {
    std::lock_guard lock(out_mu);
    print_line(ok ? kavrin::json{{"ok", value}} : kavrin::json{{"err", value}});
    answered_ok = ok;
    changed.notify_all();
  });
  if (!kavrin::shell::dispatch_command(ctx, std::move(call), reply))
    reply.reject(kavrin::unknown_command(command));

  std::unique_lock lock(out_mu);
  auto done = [&] { return answered_ok.has_value() && (wait_event.empty() || event_seen); };
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_s));
  if (!changed.wait_until(lock, deadline, done)) finish(124);
  if (wait_idle) {
    // The tasks only: the folders they set aside go on being deleted after them.
    lock.unlock();
    while (kavrin::mutfak::kitchen_jobs_running() != 0) {
      if (std::chrono::steady_clock::now() >= deadline) finish(124);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  finish(*answered_ok ? 0 : 1);
}

#ifdef _WIN32
// The arguments as UTF-16 from the system, and our lines as bytes: no "\r" added to them.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(kavrin::to_utf8(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv, argv + argc));
}
#endif
