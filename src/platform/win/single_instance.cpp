#include "platform/win/single_instance.hpp"

#include <thread>

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin::win {
namespace {

// Tells our hand-over from any other WM_COPYDATA.
constexpr ULONG_PTR kHandOverTag = 0x4B415652;  // "KAVR"

std::wstring window_class(const std::string& identifier) {
  return widen(identifier + ".instance");
}

}  // namespace

std::string encode_hand_over(const HandOver& h) {
  json args = json::array();
  for (const auto& a : h.args) args.push_back(lossy_utf8(a));
  json out = json::object();
  out["args"] = std::move(args);
  out["cwd"] = lossy_utf8(h.cwd);
  return out.dump();
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  json v = json::parse(bytes, nullptr, false);
  if (!v.is_object() || !v.contains("args") || !v["args"].is_array() || !v.contains("cwd") ||
      !v["cwd"].is_string())
    return std::nullopt;
  HandOver h;
  for (const auto& a : v["args"]) {
    if (!a.is_string()) return std::nullopt;
    h.args.push_back(a.get<std::string>());
  }
  h.cwd = v["cwd"].get<std::string>();
  return h;
}

LRESULT CALLBACK SingleInstance::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (self == nullptr || data == nullptr || data->dwData != kHandOverTag) return FALSE;
    auto h =
        decode_hand_over(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!h) return FALSE;
    if (self->on_hand_over_) self->on_hand_over_(*h);
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (mutex_ != nullptr) {
    if (first_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

Result<std::unique_ptr<SingleInstance>> claim_or_hand_over(
    const std::string& identifier, const HandOver& mine,
    std::function<void(const HandOver&)> on_hand_over) {
  using R = Result<std::unique_ptr<SingleInstance>>;
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  // "Local\": one copy per logged-on session, as a second user may run their own.
  std::wstring name = L"Local\\" + widen(identifier);
  self->mutex_ = CreateMutexW(nullptr, TRUE, name.c_str());
  if (self->mutex_ == nullptr) return R::fail(system_message(GetLastError()));
  const std::wstring cls = window_class(identifier);
  HINSTANCE module = GetModuleHandleW(nullptr);

  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    self->first_ = true;
    self->on_hand_over_ = std::move(on_hand_over);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &SingleInstance::window_proc;
    wc.hInstance = module;
    wc.lpszClassName = cls.c_str();
    RegisterClassExW(&wc);  // already registered by an earlier claim of this process: fine
    self->window_ =
        CreateWindowExW(0, cls.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (self->window_ == nullptr) return R::fail(system_message(GetLastError()));
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    return self;
  }

  // The first copy may still be starting: its window comes right after the mutex.
  HWND target = nullptr;
  for (int attempt = 0; attempt < 100 && target == nullptr; ++attempt) {
    target = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr);
    if (target == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (target == nullptr) return R::fail(system_message(ERROR_TIMEOUT));
  // The first copy may bring its window forward: let it take the foreground.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner != 0) AllowSetForegroundWindow(owner);
  std::string bytes = encode_hand_over(mine);
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.data();
  DWORD_PTR answer = 0;
  // Not SMTO_ABORTIFHUNG: a first copy busy with its start-up on a loaded machine reads as hung,
  // and the launch would be lost; the timeout bounds the wait anyway. The last error is cleared
  // first, since a failed send may leave the mutex's ERROR_ALREADY_EXISTS standing.
  SetLastError(ERROR_SUCCESS);
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                           10000, &answer)) {
    const DWORD code = GetLastError();
    return R::fail(system_message(code == ERROR_SUCCESS ? ERROR_TIMEOUT : code));
  }
  if (answer != TRUE) return R::fail(system_message(ERROR_INVALID_DATA));
  return self;
}

}  // namespace kavrin::win
