#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void register_local_mcp(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              (void)args;
              co_return not_available("register_local_mcp");
            });
}

}  // namespace app::commands
