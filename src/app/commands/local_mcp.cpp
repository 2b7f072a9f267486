/*
 * Binds the local MCP registration command: it runs as a task, awaits
 * local_mcp::register_local_mcp with the app, and answers its value as JSON or rejects with its
 * error.
 */
#include <boost/json/value.hpp>

#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "local_mcp/register.hpp"

namespace app::commands {

void register_local_mcp(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args&) -> boost::asio::awaitable<Answer> {
              auto registered = co_await local_mcp::register_local_mcp(app);
              if (!registered) co_return std::move(registered).error();
              co_return boost::json::value(*registered);
            });
}

}  // namespace app::commands
