// The application handle that commands receive: events to the interface, the program's
// folders and command line. The window host implements it; tools and tests use HeadlessApp.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/events.hpp"

namespace kavrin {

class AppHandle : public EventSink {
 public:
  // The per-user data folder joined with the identifier.
  virtual std::filesystem::path app_data_dir() const = 0;
  // Where the packer, sealer and bundled tools lie.
  virtual std::filesystem::path resource_dir() const = 0;
  // The program's own command line, its path first.
  virtual std::vector<std::string> command_line() const = 0;
  // Lets the page's file-system service reach `dir` (and below, when recursive).
  virtual void allow_fs_path(const std::filesystem::path& dir, bool recursive) {}
  // Brings the window "main" to the front; a no-op without a window.
  virtual void force_focus() {}
};

// The per-user data folder of this platform: $XDG_DATA_HOME or ~/.local/share, joined with
// the identifier; empty when neither names an absolute folder (HOME unset, or "/").
std::filesystem::path default_app_data_dir();

// An application without a window: events go to a sink of the caller's choice.
class HeadlessApp : public AppHandle {
 public:
  HeadlessApp(EventSink& sink, std::vector<std::string> command_line);
  void emit(std::string_view event, const json& payload) override { sink_.emit(event, payload); }
  void emit_text(std::string_view event, std::string_view text) override {
    sink_.emit_text(event, text);
  }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  std::filesystem::path resource_dir() const override { return resource_dir_; }
  std::vector<std::string> command_line() const override { return command_line_; }

  std::filesystem::path app_data_dir_;
  std::filesystem::path resource_dir_;

 private:
  EventSink& sink_;
  std::vector<std::string> command_line_;
};

}  // namespace kavrin
