// Starting programs on Windows (the core's process interface): CreateProcessW with a quoted
// command line, only the pipe handles inherited (an explicit handle list, the counterpart of
// close-on-exec), standard input from NUL, and both pipes drained while waiting. A time limit
// puts the program in a job object, so ending it ends what it started too.
#include <pthread.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/process.hpp"
#include "core/process_os.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin {
namespace {

using win::narrow;
using win::system_message;
using win::widen;

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h = std::exchange(o.h, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h != nullptr; }
};

bool ascii_iequal(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_file(const std::filesystem::path& p) {
  DWORD attr = GetFileAttributesW(p.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring environment_value(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  n = GetEnvironmentVariableW(name, out.data(), n);
  out.resize(n);
  return out;
}

// The name itself, then with ".exe", in each folder of `dirs` (';'-separated).
std::optional<std::filesystem::path> search_dirs(std::string_view name, std::wstring_view dirs) {
  const std::wstring wname = widen(name);
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(L';', start);
    if (end == std::wstring_view::npos) end = dirs.size();
    std::wstring dir(dirs.substr(start, end - start));
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      std::filesystem::path base(dir);
      for (const wchar_t* ext : {L"", L".exe"}) {
        auto candidate = base / (wname + ext);
        if (is_file(candidate)) return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool has_separator(std::string_view s) {
  return s.find_first_of("/\\:") != std::string_view::npos;
}

Result<std::filesystem::path> resolve_program(const ProcessSpec& spec) {
  using R = Result<std::filesystem::path>;
  std::string name = narrow(spec.program.native());
  if (has_separator(name)) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(spec.program, ec);
    return ec ? spec.program : absolute;
  }
  std::wstring path = environment_value(L"PATH");
  for (const auto& [k, v] : spec.env) {
    if (ascii_iequal(widen(k), L"PATH")) path = widen(v);
  }
  if (auto found = search_dirs(name, path)) return *found;
  return R::fail(system_message(ERROR_FILE_NOT_FOUND));
}

// This process's environment with the spec's variables added or replaced (names compare
// without regard to case, as Windows does), as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring environment_block(const ProcessSpec& spec) {
  std::vector<std::wstring> vars;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) vars.emplace_back(p);
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [k, v] : spec.env) {
    std::wstring key = widen(k);
    vars.erase(std::remove_if(vars.begin(), vars.end(),
                              [&](const std::wstring& e) {
                                // "=C:=C:\x" entries start with '=': look past it.
                                auto eq = e.find(L'=', 1);
                                return ascii_iequal(std::wstring_view(e).substr(0, eq), key);
                              }),
               vars.end());
    vars.push_back(key + L"=" + widen(v));
  }
  std::wstring block;
  for (const auto& e : vars) {
    block += e;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

struct Started {
  Handle process;
  Handle job;
};

// The working folder as CreateProcessW is given it. A process's working folder stays under
// MAX_PATH: Wine refuses a longer one for some programs and starts others in C:\windows
// instead, with the "\\?\" prefix or without. So a longer folder goes by its short (8.3)
// name where that fits, and the start fails otherwise.
Result<std::wstring> working_folder(const std::filesystem::path& cwd) {
  std::wstring given = win::long_path(cwd);
  if (!given.starts_with(L"\\\\?\\")) return given;
  DWORD n = GetShortPathNameW(given.c_str(), nullptr, 0);
  std::wstring shorter(n, L'\0');
  if (n > 0) n = GetShortPathNameW(given.c_str(), shorter.data(), n);
  if (n > 0 && n < shorter.size()) {
    shorter = win::without_long_prefix(shorter.substr(0, n));
    if (shorter.size() < MAX_PATH - 1) return shorter;  // room for the trailing '\'
  }
  return Result<std::wstring>::fail(fmt::format(
      "Çalışma klasörünün yolu Windows için çok uzun ve kısa adı yok: {}", narrow(cwd.native())));
}

Handle open_nul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                            0, nullptr));
}

// Starts the program with `out` and `err` as its output (NUL when null). Only the three
// standard handles are inherited.
Result<Started> start(const ProcessSpec& spec, HANDLE out, HANDLE err, bool detached) {
  using R = Result<Started>;
  auto program = resolve_program(spec);
  if (!program) return R::fail(program.error());
  std::vector<std::wstring> args;
  for (const auto& a : spec.args) args.push_back(widen(a));
  std::wstring line = win::command_line(program->native(), args);
  std::wstring env = environment_block(spec);

  Handle in = open_nul(GENERIC_READ);
  Handle nul_out, nul_err;
  if (out == nullptr) out = (nul_out = open_nul(GENERIC_WRITE)).h;
  if (err == nullptr) err = (nul_err = open_nul(GENERIC_WRITE)).h;
  if (!in || out == nullptr || err == nullptr) return R::fail(system_message(GetLastError()));
  HANDLE inherit[3] = {in.h, out, err};
  std::size_t count = out == err ? 2 : 3;

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size))
    return R::fail(system_message(GetLastError()));
  std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)> guard(
      attrs, DeleteProcThreadAttributeList);
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 count * sizeof(HANDLE), nullptr, nullptr))
    return R::fail(system_message(GetLastError()));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.h;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;
  const bool limited = spec.time_limit.count() > 0;
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (limited) flags |= CREATE_SUSPENDED;
  if (detached) flags |= CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
  auto cwd = working_folder(spec.cwd);
  if (!cwd) return R::fail(cwd.error());
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                      cwd->empty() ? nullptr : cwd->c_str(), &si.StartupInfo, &pi)) {
    return R::fail(system_message(GetLastError()));
  }
  Started started;
  started.process = Handle(pi.hProcess);
  Handle thread(pi.hThread);
  if (limited) {
    started.job = Handle(CreateJobObjectW(nullptr, nullptr));
    if (started.job) AssignProcessToJobObject(started.job.h, pi.hProcess);
    ResumeThread(pi.hThread);
  }
  return started;
}

// Chunks from the two reader threads, handed to the calling thread in arrival order.
struct Chunks {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<Stream, std::string>> queue;
  int open = 2;
};

void read_pipe(HANDLE pipe, Stream stream, Chunks& chunks) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &n, nullptr) || n == 0) break;
    std::lock_guard lock(chunks.mu);
    chunks.queue.emplace_back(stream, std::string(buf, n));
    chunks.cv.notify_one();
  }
  std::lock_guard lock(chunks.mu);
  --chunks.open;
  chunks.cv.notify_one();
}

}  // namespace

Result<ProcessExit> detail::run_streams(
    const ProcessSpec& spec, const std::function<void(Stream, std::string_view)>& on_chunk) {
  using R = Result<ProcessExit>;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE raw[4] = {};
  if (!CreatePipe(&raw[0], &raw[1], &sa, 0)) return R::fail(system_message(GetLastError()));
  Handle out_read(raw[0]), out_write(raw[1]);
  if (!CreatePipe(&raw[2], &raw[3], &sa, 0)) return R::fail(system_message(GetLastError()));
  Handle err_read(raw[2]), err_write(raw[3]);
  // Our read ends stay ours.
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

  auto started = start(spec, out_write.h, err_write.h, false);
  out_write.reset();
  err_write.reset();
  if (!started) return R::fail(started.error());

  Chunks chunks;
  std::thread out_thread(read_pipe, out_read.h, Stream::Out, std::ref(chunks));
  std::thread err_thread(read_pipe, err_read.h, Stream::Err, std::ref(chunks));
  const bool limited = spec.time_limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + spec.time_limit;
  bool timed_out = false;
  {
    std::unique_lock lock(chunks.mu);
    for (;;) {
      while (!chunks.queue.empty()) {
        auto [stream, bytes] = std::move(chunks.queue.front());
        chunks.queue.pop_front();
        lock.unlock();
        if (on_chunk) on_chunk(stream, bytes);
        lock.lock();
      }
      if (chunks.open == 0) break;
      if (!limited) {
        chunks.cv.wait(lock);
        continue;
      }
      if (chunks.cv.wait_until(lock, deadline) == std::cv_status::timeout && chunks.queue.empty() &&
          chunks.open > 0) {
        timed_out = true;
        if (started->job) TerminateJobObject(started->job.h, 1);
        TerminateProcess(started->process.h, 1);
        break;
      }
    }
  }
  if (timed_out) {
    // Whatever still holds a pipe (a program that left the job) must not keep us here.
    CancelSynchronousIo(pthread_gethandle(out_thread.native_handle()));
    CancelSynchronousIo(pthread_gethandle(err_thread.native_handle()));
  }
  out_thread.join();
  err_thread.join();
  WaitForSingleObject(started->process.h, INFINITE);
  ProcessExit exit;
  DWORD code = 0;
  GetExitCodeProcess(started->process.h, &code);
  exit.code = static_cast<int>(code);
  if (timed_out) {
    exit.code = -1;
    exit.signal = 9;  // as a SIGKILL would say on Linux
    exit.timed_out = true;
  }
  return exit;
}

Status spawn_detached(const ProcessSpec& spec) {
  // No time limit for a program we do not wait for, and the handles go at once.
  ProcessSpec unlimited = spec;
  unlimited.time_limit = std::chrono::milliseconds{0};
  auto started = start(unlimited, nullptr, nullptr, true);
  if (!started) return started.error();
  return {};
}

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  if (has_separator(name)) {
    std::filesystem::path p = widen(name);
    if (is_file(p)) return p;
    return std::nullopt;
  }
  return search_dirs(name, environment_value(L"PATH"));
}

std::filesystem::path resource_folder() {
#ifdef KAVRIN_TEST_BUILD
  if (auto dir = environment_value(L"KAVRIN_RESOURCE_DIR"); !dir.empty()) return dir;
#endif
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return "resources";
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  return std::filesystem::path(exe).parent_path() / "resources";
}

// Windows names are this platform's names.
std::string platform_program_name(std::string_view windows_name) {
  return std::string(windows_name);
}

// Every program of the resource folder is a native one here.
Status detail::resource_program_loader(ProcessSpec&) {
  return {};
}

bool detail::is_program_file(const std::filesystem::path& path) {
  return is_file(path);
}

}  // namespace kavrin
