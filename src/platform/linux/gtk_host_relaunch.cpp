// One copy of the program: the single instance over a private socket, and the relaunch after
// an update.
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

#include "core/process.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/handover.hpp"

namespace kavrin::platform {

bool LinuxHost::relaunch() {
  if (loop_ == nullptr || executable_.empty()) return false;
  relaunch_requested_ = true;
  // After the current call's answer has gone out: close the windows and end the loop; run()
  // then gives up the socket and starts the new copy.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* host = static_cast<LinuxHost*>(self);
        if (host->gtk_window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(host->gtk_window_));
        g_main_loop_quit(host->loop_);
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

// The program again, from the path it was started from (an update replaced the file there),
// with our arguments but the links (this copy's page had them), in a session of its own; it
// keeps our output streams.
void LinuxHost::start_again() {
  // The socket goes now, so the new copy becomes the first instance instead of handing over
  // to this one.
  if (handover_fd_ >= 0) {
    ::close(handover_fd_);
    ::unlink(handover_socket_.c_str());
  }
  ProcessSpec spec;
  spec.program = executable_;
  if (relaunch_args_.size() > 1) spec.args.assign(relaunch_args_.begin() + 1, relaunch_args_.end());
  spec.keep_output = true;
  if (auto err = spawn_detached(spec); !err.empty())
    std::fprintf(stderr, "kavrin: the program could not be started again: %s\n", err.c_str());
}

bool LinuxHost::claim_single_instance() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  auto socket = linux_host::handover_socket_path(runtime ? runtime : "", context_.identifier);
  Result<linux_host::HandOverRole> role = Result<linux_host::HandOverRole>::fail("");
  if (socket) {
    GTextPtr cwd(g_get_current_dir());
    role = linux_host::claim_or_hand_over(*socket, {argv_, cwd ? cwd.get() : ""});
  }
  if (!socket || !role) {
    std::fprintf(stderr,
                 "kavrin: uyarı: tek kopya devri yapılamıyor (%s); ikinci bir kopya kendi "
                 "penceresini açar\n",
                 socket ? role.error().c_str() : socket.error().c_str());
    std::fflush(stderr);
    return true;
  }
  if (!role->first) {
    std::fputs("kavrin: bağlantı çalışan kopyaya özel soket üzerinden devredildi\n", stderr);
    return false;
  }
  handover_socket_ = *socket;
  handover_fd_ = role->listen_fd;
  g_unix_fd_add(handover_fd_, G_IO_IN, &LinuxHost::on_hand_over, this);
  return true;
}

gboolean LinuxHost::on_hand_over(gint fd, GIOCondition, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  host->finish_start();
  auto given = linux_host::accept_hand_over(fd);
  if (given && host->builder_.on_second_instance)
    host->builder_.on_second_instance(*host, given->args, given->cwd);
  return G_SOURCE_CONTINUE;
}

}  // namespace kavrin::platform
