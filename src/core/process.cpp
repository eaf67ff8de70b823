// The OS-free part of the process helpers: output cut into lines, or kept whole, over the OS
// half's run_streams, and the resource folder's programs as absolute paths.
#include "core/process.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "core/process_os.hpp"

namespace kavrin {

namespace {

// Cuts a byte stream into lines: "\n" ends a line, a "\r" just before it is dropped.
class LineSplitter {
 public:
  template <class Emit>
  void feed(std::string_view chunk, Emit&& emit) {
    std::size_t scan = pending_.size();
    pending_.append(chunk);
    std::size_t start = 0;
    for (;;) {
      auto nl = pending_.find('\n', scan);
      if (nl == std::string::npos) break;
      std::size_t end = nl;
      if (end > start && pending_[end - 1] == '\r') --end;
      emit(std::string_view(pending_).substr(start, end - start));
      start = scan = nl + 1;
    }
    pending_.erase(0, start);
  }
  template <class Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace

Result<ProcessExit> run_process(const ProcessSpec& spec,
                                const std::function<void(Stream, std::string_view)>& on_line) {
  LineSplitter out, err;
  auto emit_out = [&](std::string_view line) {
    if (on_line) on_line(Stream::Out, line);
  };
  auto emit_err = [&](std::string_view line) {
    if (on_line) on_line(Stream::Err, line);
  };
  auto result = detail::run_streams(spec, [&](Stream s, std::string_view chunk) {
    if (s == Stream::Out) {
      out.feed(chunk, emit_out);
    } else {
      err.feed(chunk, emit_err);
    }
  });
  out.finish(emit_out);
  err.finish(emit_err);
  return result;
}

Result<CapturedRun> run_capture(const ProcessSpec& spec) {
  CapturedRun run;
  auto result = detail::run_streams(spec, [&](Stream s, std::string_view chunk) {
    (s == Stream::Out ? run.out : run.err).append(chunk);
  });
  if (!result) return Result<CapturedRun>::fail(result.error());
  run.exit = *result;
  return run;
}

Result<ProcessSpec> resource_program_spec(const std::filesystem::path& file,
                                          std::vector<std::string> args) {
  ProcessSpec spec;
  // An absolute path: a relative one would be looked up in PATH or taken from a later cwd.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  spec.program = ec ? file : absolute;
  spec.args = std::move(args);
  if (Status why = detail::resource_program_loader(spec); !why.empty())
    return Result<ProcessSpec>::fail(why);
  return spec;
}

}  // namespace kavrin
