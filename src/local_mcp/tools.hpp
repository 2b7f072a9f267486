#pragma once

#include <functional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "error/error.hpp"
#include "jsonrpc/message.hpp"
#include "local_mcp/params.hpp"
#include "mcp/tool.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace local_mcp {

// The MCP error of a failed tool: -32603 with the error's display text ("git: " and "io: " kept).
jsonrpc::Error tool_error(const error::Error& failure);

template <class T>
using ToolValue = boost::system::result<T, jsonrpc::Error>;

// Runs `job` with the application handle on the blocking pool and awaits it; its error, or the
// pool's description of a job that ended abnormally, becomes a -32603 error.
template <class T>
boost::asio::awaitable<ToolValue<T>> blocking(shell::App& app,
                                              std::function<error::Result<T>(shell::App&)> job) {
  error::Result<T> out =
      co_await app.runtime().blocking([&app, job = std::move(job)] { return job(app); });
  if (!out) co_return tool_error(out.error());
  co_return std::move(*out);
}

// The bodies of the six tools.
boost::asio::awaitable<mcp::ToolOutcome> list_local_vaults(shell::App& app);
boost::asio::awaitable<mcp::ToolOutcome> list_local_docs(shell::App& app, VaultParam params);
boost::asio::awaitable<mcp::ToolOutcome> read_local_doc(shell::App& app, DocParam params);
boost::asio::awaitable<mcp::ToolOutcome> write_local_doc(shell::App& app, WriteDocParam params);
boost::asio::awaitable<mcp::ToolOutcome> reveal_in_finder(shell::App& app, VaultParam params);
boost::asio::awaitable<mcp::ToolOutcome> open_in_app(shell::App& app, OpenInAppParam params);

}  // namespace local_mcp
