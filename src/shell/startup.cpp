#include "shell/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "shell/commands/table.hpp"
#include "shell/context.hpp"

namespace kavrin::shell {

namespace {

constexpr std::string_view kDeepLinkPrefix = "kavrin://";
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kStartupFailed = 101;

// A service offering the page nothing yet; its operations plug in here.
platform::PlatformService service(std::string name) {
  return {std::move(name), {}};
}

struct ContextJob {
  platform::AssetSet (*assets)();
  std::optional<platform::AppContext> context;
  std::string error;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_context(job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

bool is_deep_link(std::string_view arg) {
  return arg.starts_with(kDeepLinkPrefix);
}

void on_second_instance(platform::HostHandle& app, const std::vector<std::string>& args,
                        const std::string&) {
  if (platform::WindowControl* main = app.window("main")) main->set_focus();
  for (const auto& arg : args)
    if (is_deep_link(arg)) app.emit("deep-link", json(arg));
}

bool handle_command(platform::HostHandle& app, TaskRuntime& runtime, platform::Invocation inv,
                    platform::Reply reply) {
  CommandPayload payload{std::move(inv.args), inv.is_bytes};
  Responder responder([reply](bool ok, const json& value) {
    if (ok)
      reply.resolve(value);
    else
      reply.reject(value);
  });
  return dispatch_command(CommandContext{app, runtime}, inv.cmd, std::move(payload),
                          std::move(responder));
}

platform::AppBuilder assemble_application() {
  platform::AppBuilder builder;
  builder.plugin(service("fs"))
      .plugin(service("http"))
      .plugin(service("dialog"))
      .plugin(service("opener"))
      .plugin(service("updater"))
      .plugin(service("process"))
      .plugin(service("single-instance"));
  builder.on_second_instance = on_second_instance;
  builder.invoke_handler(handle_command);
  return builder;
}

int run(int argc, char** argv, platform::AssetSet (*assets)()) {
  platform::AppBuilder builder = assemble_application();

  // The context holds every embedded asset; it is built on a thread with a large stack,
  // and start-up waits for it.
  ContextJob job{assets, std::nullopt, ""};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "kavrin: unable to create thread with 8MiB stack: %s\n",
                 std::strerror(rc));
    return kStartupFailed;
  }
  pthread_setname_np(thread, "generated-ctx");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "kavrin: building the generated context failed during creation: %s\n",
                 job.error.c_str());
    return kStartupFailed;
  }

  auto status = platform::run_app(std::move(builder), std::move(*job.context), argc, argv);
  if (!status) {
    std::fprintf(stderr, "kavrin: the application could not be run: %s\n", status.error().c_str());
    return kStartupFailed;
  }
  return *status;
}

}  // namespace kavrin::shell
