#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void detect_claude_cli(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              (void)args;
              co_return not_available("detect_claude_cli");
            });
}

void register_claude_mcp(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("endpoint"); !r) co_return std::move(r).error();
              if (auto r = args.text("token"); !r) co_return std::move(r).error();
              co_return not_available("register_claude_mcp");
            });
}

void open_vault_in_claude_code(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text_list("extraVaultNames"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("initialPrompt"); !r) co_return std::move(r).error();
              co_return not_available("open_vault_in_claude_code");
            });
}

}  // namespace app::commands
