#include "app/startup.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_run/agent_runs.hpp"
#include "app/dispatch.hpp"
#include "app/exit_signals.hpp"
#include "app/lifecycle.hpp"
#include "app/plugins.hpp"
#include "app/windowed.hpp"
#include "context/app_context.hpp"
#include "local_mcp/state.hpp"
#include "meeting_prompt/state.hpp"
#include "process/child_keeper.hpp"
#include "process/descriptor_limit.hpp"
#include "process/group_signal.hpp"
#include "process/live_groups.hpp"
#include "shell/deep_links.hpp"
#include "shell/headless/headless_app.hpp"
#include "shell/single_instance.hpp"
#include "shell_commands/shell_commands.hpp"
#include "system_audio/state.hpp"
#include "tray/tray.hpp"
#include "updater/updater.hpp"

namespace app {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct LaunchOptions {
  bool headless = false;
  ShellOptions shell;
  std::vector<std::string> args;  // what is left for the app itself
};

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions launch;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") {
      launch.headless = true;
    } else if (arg == "--automation") {
      launch.shell.automation = true;
    } else {
      launch.args.emplace_back(arg);
    }
  }
  return launch;
}

// The allocator's settings for the whole process, made before any thread starts. By default
// glibc gives each new thread an arena of its own and hands large blocks back to the system at
// once, so a vault listing (megabytes of document texts read by pool threads) left ten times its
// size resident for good, and paid for fresh pages on every call. Two arenas bound what stays;
// blocks up to a few megabytes come from the heap, and freed memory is kept up to a bound for
// the next answer. A setting given in the environment (MALLOC_ARENA_MAX and its kin) wins.
void tune_allocator() {
  constexpr int kArenas = 2;
  constexpr int kHeapBlocksUpTo = 4 << 20;
  constexpr int kKeptFreeUpTo = 16 << 20;
  const auto set = [](const char* variable, int parameter, int value) {
    if (std::getenv(variable) == nullptr) ::mallopt(parameter, value);
  };
  set("MALLOC_ARENA_MAX", M_ARENA_MAX, kArenas);
  set("MALLOC_MMAP_THRESHOLD_", M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  set("MALLOC_TRIM_THRESHOLD_", M_TRIM_THRESHOLD, kKeptFreeUpTo);
  set("MALLOC_TOP_PAD_", M_TOP_PAD, kHeapBlocksUpTo);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

struct ContextJob {
  std::optional<context::AppContext> result;
};

void* build_context(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->result.emplace(run::inner(context::embedded_assets()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

// Builds AppContext on a thread of its own with an 8 MiB stack and waits for it.
context::AppContext build_context_on_large_stack() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// What the builder collects before the application exists.
struct Builder {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  std::shared_ptr<process::ChildKeeper> keeper;  // none when it did not start
  std::shared_ptr<agent_run::AgentRuns> runs;
  // The groups of the children run to completion (a clone, a `claude` command, the login shell's
  // look-up), whichever part of the app started them.
  std::shared_ptr<process::LiveGroups> completion_groups;
  std::shared_ptr<local_mcp::LocalMcpState> local_mcp;
  std::shared_ptr<system_audio::imp::SystemAudioState> system_audio;
  std::shared_ptr<meeting_prompt::MeetingPromptState> meeting_prompt;
  shell::Hooks hooks;
};

error::Result<std::unique_ptr<shell::App>> make_shell(const LaunchOptions& launch,
                                                      std::shared_ptr<runtime::Runtime> runtime,
                                                      std::filesystem::path data_dir,
                                                      const context::AppContext& app_context) {
  if (!launch.headless) {
    return make_windowed_app(std::move(runtime), std::move(data_dir), app_context, launch.shell);
  }
  std::vector<shell::WindowOptions> windows;
  for (const auto& window : app_context.config.windows) {
    if (window.create) windows.push_back(window.to_options());
  }
  return std::unique_ptr<shell::App>(std::make_unique<shell::HeadlessApp>(
      std::move(runtime), std::move(data_dir), std::move(windows)));
}

// Ends every child the app still has with everything it started, for the app's own exit: the
// adapters are ended by their session reapers; the children run to completion (a clone, a sync's
// `git`, a `claude` command, the login shell's look-up) get SIGTERM and a short grace first, so
// that `git` can remove its lock files, then SIGKILL. Bounded by the grace.
std::function<void()> end_children(const agent_run::AgentRuns& runs,
                                   std::shared_ptr<process::LiveGroups> completion_groups) {
  return [runs, completion_groups = std::move(completion_groups)] {
    runs.end_adapters();
    completion_groups->end_all_gracefully(process::kEndGrace);
  };
}

// Kills every child at once, for an exit that cannot wait.
std::function<void()> kill_children(const agent_run::AgentRuns& runs,
                                    std::shared_ptr<process::LiveGroups> completion_groups) {
  return [runs, completion_groups = std::move(completion_groups)] {
    runs.end_adapters();
    completion_groups->end_all(SIGKILL);
  };
}

// Ends the keeper once the app has ended its children itself, so that a restart in place, which
// keeps the process, leaves no keeper of this run behind.
std::function<void()> end_keeper(std::shared_ptr<process::ChildKeeper> keeper) {
  return [keeper = std::move(keeper)] {
    if (keeper) keeper->end();
  };
}

// The keeper that ends the children should the app end without ending them (a crash, SIGKILL).
// Without it the app still runs, and still ends its children on each of its own ways out.
std::shared_ptr<process::ChildKeeper> start_child_keeper() {
  auto keeper = process::ChildKeeper::start(process::installed_keeper_program());
  if (keeper) return std::move(keeper).value();
  std::fprintf(stderr, "the keeper of child processes did not start: %s\n",
               keeper.error().display().c_str());
  return nullptr;
}

// The updater works from the configured endpoint and key, and replaces the installation of the
// program that runs.
std::shared_ptr<updater::Updater> make_updater(const context::AppContext& app_context) {
  const auto& settings = app_context.config.plugins.at("updater").as_object();
  std::error_code ignored;
  return std::make_shared<updater::Updater>(updater::Settings{
      .endpoint = std::string(settings.at("endpoints").as_array().at(0).as_string()),
      .pubkey = std::string(settings.at("pubkey").as_string()),
      .current_version = app_context.config.identity.version,
      .program = std::filesystem::read_symlink("/proc/self/exe", ignored),
  });
}

error::Result<void> install(shell::App& app, Builder builder,
                            const context::AppContext& app_context) {
  for (auto& plugin : builder.plugins) app.add_plugin(std::move(plugin));
  // The one thing ended at exit, however the app ends: no child may outlive it.
  app.on_exit(end_children(*builder.runs, builder.completion_groups));
  app.on_exit(end_keeper(std::move(builder.keeper)));
  TRY(end_on_exit_signals(app, kill_children(*builder.runs, builder.completion_groups)));
  TRY(app.manage(std::move(builder.runs)));
  TRY(app.manage(std::move(builder.completion_groups)));
  TRY(app.manage(std::move(builder.local_mcp)));
  TRY(app.manage(std::move(builder.system_audio)));
  TRY(app.manage(std::move(builder.meeting_prompt)));
  app.set_hooks(std::move(builder.hooks));
  app.set_default_window_icon(app_context.default_window_icon);
  app.set_shell_command_handler(shell_commands::make_handler(
      app_context.grants,
      {app_context.package_info.name, app_context.config.identity.version,
       app_context.config.identity.identifier, QUEVRA_SHELL_VERSION},
      make_updater(app_context)));
  return error::ok();
}

// The program to start again on a restart: the installed executable as it was found at start
// (after an update its path holds the new program), with the launch's arguments minus the deep
// links, which this run has had.
shell::ProgramLaunch installed_program(const context::AppContext& app_context,
                                       const std::vector<std::string>& launch_args) {
  std::error_code ignored;
  shell::ProgramLaunch program{std::filesystem::read_symlink("/proc/self/exe", ignored), {}};
  const auto schemes =
      shell::DeepLinkPlugin::schemes_from(app_context.config.plugins.if_contains("deep-link"));
  for (const auto& arg : launch_args) {
    if (!shell::is_deep_link(arg, schemes)) program.args.push_back(arg);
  }
  return program;
}

// A further launch with no arguments of its own asks for the main window; one with arguments is
// handed to the single-instance plug-in.
void on_further_launch(shell::App& app, std::vector<std::string> args) {
  std::erase_if(
      args, [](const std::string& arg) { return arg == "--headless" || arg == "--automation"; });
  app.post([&app, args = std::move(args)] {
    if (args.empty()) return app.notify_reopen();
    for (const auto& plugin : app.plugins()) plugin->on_second_instance(app, args);
  });
}

}  // namespace

void run(int argc, char** argv) {
  // Every child process started later inherits an environment without the key.
  ::unsetenv("ANTHROPIC_API_KEY");
  tune_allocator();
  // Writes to a pipe whose reader has gone fail with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Connections, pipes and vault files share one table of descriptors: a burst of one must not
  // leave none for the others.
  process::raise_descriptor_limit();
  const LaunchOptions launch = parse_launch(argc, argv);
  const std::vector<std::string> launch_args(argv + 1, argv + argc);

  context::AppContext app_context = build_context_on_large_stack();

  auto data_dir = shell::data_dir_for(app_context.config.identity.identifier);
  if (!data_dir) fail("error while building the application: " + data_dir.error().display());

  // A further launch hands over before anything of the windowed shell is loaded or a display is
  // opened: a link clicked in a browser reaches the running app at once, with or without a
  // display of its own.
  auto instance = shell::SingleInstance::claim(*data_dir, launch_args);
  if (!instance) fail("error while building the application: " + instance.error().display());
  if (!*instance) std::_Exit(0);  // the running instance has the launch now

  Builder builder;
  builder.plugins = make_plugins(app_context.config.plugins, launch_args);
  builder.keeper = start_child_keeper();
  builder.runs = std::make_shared<agent_run::AgentRuns>(builder.keeper);
  builder.completion_groups = std::make_shared<process::LiveGroups>(builder.keeper);
  builder.local_mcp = std::make_shared<local_mcp::LocalMcpState>();
  builder.system_audio = std::make_shared<system_audio::imp::SystemAudioState>();
  builder.meeting_prompt = std::make_shared<meeting_prompt::MeetingPromptState>();
  auto close_notice = std::make_shared<CloseNotice>();
  builder.hooks = {
      .setup = &app_setup,
      .window_event =
          [close_notice](shell::App& app, const shell::WindowEvent& e) {
            on_main_window_event(app, e, *close_notice);
          },
      .command =
          [close_notice](shell::App& app, shell::Invocation invocation) {
            if (invocation.command != kClaimCloseNoticeCommand) {
              return dispatch_command(app, std::move(invocation));
            }
            close_notice->on_claim(std::move(invocation));
            return true;
          },
      .run_event = [gate = std::make_shared<ExitGate>()](
                       shell::App& app, const shell::RunEvent& e) { on_run_event(app, e, *gate); },
      .tray_menu = &tray::on_tray_menu_event,
  };

  auto runtime = std::make_shared<runtime::Runtime>();
  auto app = make_shell(launch, runtime, *data_dir, app_context);
  if (!app) fail("error while building the application: " + app.error().display());
  shell::App& application = **app;
  application.set_program(installed_program(app_context, launch_args));
  if (auto installed = install(application, std::move(builder), app_context); !installed) {
    fail("error while building the application: " + installed.error().display());
  }

  (*instance)->serve([&application](std::vector<std::string> args) {
    on_further_launch(application, std::move(args));
  });
  application.run();
}

}  // namespace app
