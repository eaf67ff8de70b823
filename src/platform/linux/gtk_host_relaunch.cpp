// One copy of the program: the single instance over a private socket when there is no
// session bus, and the relaunch after an update.
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

#include "core/process.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/handover.hpp"

namespace kavrin::platform {

namespace {

// Gives the bus name up now, so a copy started next becomes the first instance instead of
// handing over to this one.
void release_registration(GApplication* app, const char* identifier) {
  // An application that has shut down has given its name up already.
  if (!g_application_get_is_registered(app)) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) return;
  GVariantPtr answer(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", identifier), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

bool LinuxHost::relaunch() {
  if (app_ == nullptr || executable_.empty()) return false;
  relaunch_requested_ = true;
  // After the current call's answer has gone out: close the windows and end the loop; run()
  // then gives up the registration and starts the new copy.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* host = static_cast<LinuxHost*>(self);
        if (host->gtk_window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(host->gtk_window_));
        g_application_quit(host->app_);
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

// The program again, from the path it was started from (an update replaced the file there),
// with our arguments but the links (this copy's page had them), in a session of its own; it
// keeps our output streams.
void LinuxHost::start_again() {
  release_registration(app_, context_.identifier.c_str());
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

bool LinuxHost::single_instance_without_bus() {
  std::fputs(
      "kavrin: uyarı: oturum veri yolu (D-Bus session bus) yok, oturum üzerinden tek kopya devri "
      "kapalı\n",
      stderr);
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
  std::fprintf(stderr, "kavrin: tek kopya devri özel soket üzerinden: %s\n", socket->c_str());
  std::fflush(stderr);
  handover_socket_ = *socket;
  handover_fd_ = role->listen_fd;
  g_unix_fd_add(handover_fd_, G_IO_IN, &LinuxHost::on_hand_over, this);
  return true;
}

gboolean LinuxHost::on_hand_over(gint fd, GIOCondition, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  auto given = linux_host::accept_hand_over(fd);
  if (given && host->builder_.on_second_instance)
    host->builder_.on_second_instance(*host, given->args, given->cwd);
  return G_SOURCE_CONTINUE;
}

}  // namespace kavrin::platform
