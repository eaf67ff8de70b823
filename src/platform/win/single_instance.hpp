// Single instance on Windows: a named mutex in the session's namespace ("Local\<identifier>")
// says whether a copy runs; a second copy hands its arguments and working folder to the first
// with WM_COPYDATA, sent to the first copy's message-only window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kavrin::win {

struct HandOver {
  std::vector<std::string> args;  // the second copy's own path first
  std::string cwd;
};

// The bytes of WM_COPYDATA: a JSON object {"args": […], "cwd": "…"}.
std::string encode_hand_over(const HandOver& h);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // True for the first copy; a second one has handed over and should end.
  bool first() const { return first_; }

 private:
  friend Result<std::unique_ptr<SingleInstance>> claim_or_hand_over(
      const std::string& identifier, const HandOver& mine,
      std::function<void(const HandOver&)> on_hand_over);
  SingleInstance() = default;
  bool first_ = false;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::function<void(const HandOver&)> on_hand_over_;
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
};

// The first copy holds the mutex and a message-only window of the thread that calls this (the
// event loop's thread): hand-overs arrive through that thread's message loop, in order. A
// second copy sends `mine` to the first and gets first() == false. Fails with the system's
// message text when neither works (the first copy has not made its window within a few
// seconds, or the send fails).
Result<std::unique_ptr<SingleInstance>> claim_or_hand_over(
    const std::string& identifier, const HandOver& mine,
    std::function<void(const HandOver&)> on_hand_over);

}  // namespace kavrin::win
