/*
 * Binds the three commands that drive the `claude` tool. Each runs as a task and decodes its
 * arguments there. It then moves the work to the blocking pool with everything that work needs
 * captured by value: the decoded texts, the shared LiveGroups and, for opening a vault, an
 * AppDataDir built from the app. The pool work returns an Answer, so a failure inside it rejects
 * the call with that error.
 */
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "claude/claude.hpp"
#include "process/live_groups.hpp"
#include "runtime/runtime.hpp"
#include "vault/root.hpp"

namespace app::commands {
namespace {

// An absent text becomes JSON null rather than an omitted member.
boost::json::value optional_text(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

// The detection answer always has exactly the members `found`, `path` and `version`, and the last
// two may be null.
boost::json::value to_json(const claude::ClaudeCliInfo& info) {
  boost::json::object object;
  object["found"] = info.found;
  object["path"] = optional_text(info.path);
  object["version"] = optional_text(info.version);
  return object;
}

// The folders of the vault and of each extra vault, in order; the first error is the answer.
error::Result<std::vector<std::filesystem::path>> vault_folders(
    const vault::AppDataDir& data, const std::string& vault_name,
    const std::vector<std::string>& extra_names) {
  // The main vault goes first so the caller can take front() as the vault and the rest as extras.
  // For vault "a" with extras ["b","c"], the result is the folders of a, b, c in that order.
  std::vector<std::filesystem::path> folders;
  folders.push_back(TRY(vault::vault_dir(data, vault_name)));
  for (const auto& name : extra_names) folders.push_back(TRY(vault::vault_dir(data, name)));
  return folders;
}

}  // namespace

void detect_claude_cli(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args&) -> boost::asio::awaitable<Answer> {
              // Detection has no error path here: whatever it finds is answered as JSON.
              co_return co_await app.runtime().blocking(
                  [live_groups = app.shared_state<process::LiveGroups>()]() -> Answer {
                    return to_json(claude::detect_claude_cli_blocking(live_groups));
                  });
            });
}

void register_claude_mcp(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args& args) -> boost::asio::awaitable<Answer> {
              // Both texts are required and are decoded before the hop to the pool, so a missing
              // one rejects without running the tool.
              std::string endpoint = CO_TRY(args.text("endpoint"));
              std::string token = CO_TRY(args.text("token"));
              co_return co_await app.runtime().blocking(
                  [endpoint = std::move(endpoint), token = std::move(token),
                   live_groups = app.shared_state<process::LiveGroups>()]() -> Answer {
                    // A successful registration's value is wrapped as JSON; a failure returns its
                    // error as the Answer.
                    return boost::json::value(
                        TRY(claude::register_claude_mcp_blocking(endpoint, token, live_groups)));
                  });
            });
}

void open_vault_in_claude_code(shell::App& app, shell::Invocation invocation) {
  run_async(
      app, std::move(invocation),
      [](shell::App& app, const Args& args) -> boost::asio::awaitable<Answer> {
        // The arguments are decoded in the task before any file-system work and are moved into the
        // pool work, which then owns them.
        std::string vault_name = CO_TRY(args.text("vaultName"));
        std::vector<std::string> extra_names = CO_TRY(args.text_list("extraVaultNames"));
        std::optional<std::string> prompt = CO_TRY(args.optional_text("initialPrompt"));
        co_return co_await app.runtime().blocking(
            [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
             vault_name = std::move(vault_name), extra_names = std::move(extra_names),
             prompt = std::move(prompt)]() -> Answer {
              auto folders = TRY(vault_folders(data, vault_name, extra_names));
              // front() always exists here, because vault_folders pushes the main vault before any
              // extra. Removing it leaves only the extra folders; for example, [a,b,c] becomes
              // vault a with extras [b,c].
              const std::filesystem::path vault = folders.front();
              folders.erase(folders.begin());
              TRY(claude::open_vault_in_claude_code_blocking(vault, folders, prompt, live_groups));
              // Opening answers no value, only null or the error.
              return boost::json::value(nullptr);
            });
      });
}

}  // namespace app::commands
