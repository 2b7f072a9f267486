/*
 * Implements the six local tools. Most bodies run vault work on the blocking pool through
 * blocking, which turns any error into a -32603 tool error. The others check inline. A success is
 * a single text item. Listings come back as compact JSON text, while writes and reveals answer
 * with a fixed word. open_in_app does no file work: it checks the vault, then emits an event to
 * the app carrying the vault and the optional path, and answers a fixed word.
 */
#include "local_mcp/tools.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "process/live_groups.hpp"
#include "shell/json_text.hpp"
#include "vault/documents.hpp"
#include "vault/listing.hpp"
#include "vault/records.hpp"
#include "vault/root.hpp"
#include "vault/unicode.hpp"

namespace local_mcp {

namespace json = boost::json;

namespace {

// The compact JSON text of a listing as the tool's one text item.
mcp::ToolOutcome json_text_result(const json::value& value) {
  auto text = shell::to_json_text(value);
  // A failure to serialize also becomes a -32603 error, carrying that error's display text.
  if (!text) return tool_error(text.error());
  return mcp::CallToolResult::text(std::move(*text));
}

json::value string_array(const std::vector<std::string>& items) {
  json::array array;
  // Each path becomes one JSON string, kept in the order the listing gave.
  for (const auto& item : items) array.emplace_back(item);
  return array;
}

}  // namespace

jsonrpc::Error tool_error(const error::Error& failure) {
  // Every tool failure uses -32603 whatever the underlying error is; only the message carries the
  // detail.
  return jsonrpc::Error::internal_error(failure.display());
}

boost::asio::awaitable<mcp::ToolOutcome> list_local_vaults(shell::App& app) {
  auto vaults = co_await blocking<std::vector<vault::LocalVault>>(app, [](shell::App& a) {
    // The job uses the handle that blocking passes in rather than capturing app itself.
    return vault::list_vaults_blocking(vault::AppDataDir(a), a.shared_state<process::LiveGroups>());
  });
  if (!vaults) co_return vaults.error();
  co_return json_text_result(vault::to_json(*vaults));
}

boost::asio::awaitable<mcp::ToolOutcome> list_local_docs(shell::App& app, VaultParam params) {
  // params is copied into the job, so the job keeps its own vault name while it runs on the pool.
  auto paths = co_await blocking<std::vector<std::string>>(app, [params](shell::App& a) {
    return vault::list_documents_blocking(vault::AppDataDir(a), params.vault,
                                          a.shared_state<process::LiveGroups>());
  });
  if (!paths) co_return paths.error();
  co_return json_text_result(string_array(*paths));
}

boost::asio::awaitable<mcp::ToolOutcome> read_local_doc(shell::App& app, DocParam params) {
  auto text = co_await blocking<std::string>(app, [params](shell::App& a) {
    return vault::read_document_blocking(vault::AppDataDir(a), params.vault, params.path);
  });
  if (!text) co_return text.error();
  co_return mcp::CallToolResult::text(std::move(*text));
}

boost::asio::awaitable<mcp::ToolOutcome> write_local_doc(shell::App& app, WriteDocParam params) {
  auto written = co_await blocking<std::string>(
      app, [params = std::move(params)](shell::App& a) -> error::Result<std::string> {
        // TRY returns the write's error from the job, and only a successful write reaches the
        // "written" text.
        TRY(vault::write_document_blocking(vault::AppDataDir(a), params.vault, params.path,
                                           params.markdown));
        return std::string("written");
      });
  if (!written) co_return written.error();
  co_return mcp::CallToolResult::text(std::move(*written));
}

boost::asio::awaitable<mcp::ToolOutcome> reveal_in_finder(shell::App& app, VaultParam params) {
  // The folder is resolved on the coroutine's own thread, before any pool work. A failure here
  // ends the call with that error.
  auto folder = vault::vault_dir(vault::AppDataDir(app), params.vault);
  if (!folder) co_return tool_error(folder.error());
  // The folder is turned into text with lossy decoding, then back into a path, before it is handed
  // to the opener.
  const std::filesystem::path shown(vault::unicode::decode_lossy(folder->string()));
  auto revealed =
      co_await blocking<std::string>(app, [shown](shell::App& a) -> error::Result<std::string> {
        TRY(a.open_path_and_check(shown));
        return std::string("revealed");
      });
  if (!revealed) co_return revealed.error();
  co_return mcp::CallToolResult::text(std::move(*revealed));
}

boost::asio::awaitable<mcp::ToolOutcome> open_in_app(shell::App& app, OpenInAppParam params) {
  // Only a check that the vault exists and its name is valid; the folder is not used.
  if (auto folder = vault::vault_dir(vault::AppDataDir(app), params.vault); !folder) {
    co_return tool_error(folder.error());
  }
  json::object payload;
  payload["vault"] = params.vault;
  // An absent path is sent as JSON null, so the payload always has both keys; for example,
  // {"vault":"notes","path":null}.
  payload["path"] = params.path ? json::value(*params.path) : json::value(nullptr);
  // A failed emit becomes a tool error. On success the answer is "opened" without waiting for the
  // app to act on the event.
  if (auto emitted = app.emit("local-mcp:open", payload); !emitted) {
    co_return tool_error(emitted.error());
  }
  co_return mcp::CallToolResult::text("opened");
}

}  // namespace local_mcp
