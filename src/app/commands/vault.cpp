/*
 * Binds the vault commands to the vault module. Every command runs as a task and decodes its
 * arguments there, stopping at the first bad one. Most of them then build a lambda that takes the
 * decoded values by move, plus an AppDataDir and, for the operations that take it, the shared
 * LiveGroups, and send it through on_pool. on_pool runs the work on the blocking pool, and
 * answer_of turns the result into JSON through the json_of overloads, so each operation's result
 * type picks its JSON shape. list_doc_entries skips answer_of and answers JSON text built on the
 * pool. The two open commands run in the task itself, with opener_of handing paths to the app.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "process/live_groups.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir/temp_dir.hpp"
#include "vault/clone.hpp"
#include "vault/documents.hpp"
#include "vault/history.hpp"
#include "vault/listing.hpp"
#include "vault/records.hpp"
#include "vault/root.hpp"
#include "vault/sync.hpp"

// The twenty vault commands: each decodes its arguments in the command table's order, hands the
// work to the blocking pool (or, for the two that open files, does it in its own task) and
// answers the result as JSON.

namespace app::commands {

namespace {

namespace json = boost::json;
using Awaitable = boost::asio::awaitable<Answer>;

// Non-template overloads win over the Record templates, so a text, an optional text or a text list
// never reaches vault::to_json.
json::value json_of(const std::string& text) {
  return json::value(text);
}

// An empty optional answers JSON null, for example for a record field with no value.
json::value json_of(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

// Reserving first sizes the array once; for example, ["a","b"] becomes a two-element JSON array of
// strings.
json::value json_of(const std::vector<std::string>& texts) {
  json::array array;
  array.reserve(texts.size());
  for (const auto& text : texts) array.emplace_back(text);
  return array;
}

// A list of records answers an array of each record's vault::to_json, in input order; an empty
// list answers [].
template <class Record>
json::value json_of(const std::vector<Record>& records) {
  json::array array;
  array.reserve(records.size());
  for (const auto& record : records) array.push_back(vault::to_json(record));
  return array;
}

// This is the fallback for any other result type; it needs a vault::to_json for that type, or the
// command does not compile.
template <class Record>
json::value json_of(const Record& record) {
  return vault::to_json(record);
}

// This is the one path from an operation's result to an Answer: an error rejects with itself, a
// void result answers null, and any other value goes through json_of.
template <class T>
Answer answer_of(error::Result<T> result) {
  if (!result) return std::move(result).error();
  // if constexpr keeps *result from being instantiated for void results, which have no value to
  // dereference.
  if constexpr (std::is_void_v<T>) {
    return json::value(nullptr);
  } else {
    return json_of(*result);
  }
}

// Runs `work` (which answers an error::Result) on the blocking pool and answers its JSON form.
template <class Work>
Awaitable on_pool(shell::App& app, Work work) {
  // work is moved into the pool lambda, so its captures belong to the pool job; converting to JSON
  // also happens on the pool, not in the task.
  co_return co_await app.runtime().blocking(
      [work = std::move(work)]() -> Answer { return answer_of(work()); });
}

// `expectedSha256`: absent, no condition; null, no file may be at the path; a text, the hash the
// file's bytes must have.
error::Result<std::optional<vault::ExpectedDocument>> expected_document_of(const Args& args) {
  // has() is checked first because optional_text alone cannot tell an absent key from null. {}
  // gives no condition. expectedSha256:null builds an expectation from an empty optional. A text
  // such as "ab12" goes to vault::expected_document, whose own error rejects the call before any
  // write.
  constexpr std::string_view kKey = "expectedSha256";
  if (!args.has(kKey)) return std::optional<vault::ExpectedDocument>();
  const auto sha256 = TRY(args.optional_text(kKey));
  return std::optional<vault::ExpectedDocument>(TRY(vault::expected_document(
      sha256 ? std::optional<std::string_view>(*sha256) : std::optional<std::string_view>())));
}

// The opener holds the app by reference, so it may only be called while the app lives; both open
// commands call it inside their own task.
vault::Opener opener_of(shell::App& app) {
  return [&app](const std::filesystem::path& path) { return app.open_path(path); };
}

}  // namespace

// This command takes no arguments; the listing needs the data directory and the process groups.
void list_vaults(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args&) -> Awaitable {
    co_return co_await on_pool(app, [data = vault::AppDataDir(app),
                                     live_groups = app.shared_state<process::LiveGroups>()] {
      return vault::list_vaults_blocking(data, live_groups);
    });
  });
}

void clone_vault(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    // The URL and name are required; a missing githubToken is passed on as an empty optional.
    auto url = CO_TRY(args.text("url"));
    auto name = CO_TRY(args.text("name"));
    auto token = CO_TRY(args.optional_text("githubToken"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
              url = std::move(url), name = std::move(name), token = std::move(token)] {
          return vault::clone_vault_blocking(data, url, name, token, live_groups);
        });
  });
}

void refresh_vault_to_remote(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    // The branch is required text and is passed to the refresh unchanged.
    auto branch = CO_TRY(args.text("defaultBranch"));
    auto token = CO_TRY(args.optional_text("githubToken"));
    co_return co_await on_pool(app, [data = vault::AppDataDir(app),
                                     live_groups = app.shared_state<process::LiveGroups>(),
                                     vault_name = std::move(vault_name), branch = std::move(branch),
                                     token = std::move(token)] {
      return vault::refresh_vault_to_remote_blocking(data, vault_name, branch, token, live_groups);
    });
  });
}

void sync_vault(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto message = CO_TRY(args.text("message"));
    // The explicit return type lets the TRY error and the sync result share one type. The vault
    // name is resolved to its folder inside the pool work, so an unknown name rejects with
    // vault_dir's error before any sync runs.
    co_return co_await on_pool(
        app,
        [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
         vault_name = std::move(vault_name),
         message = std::move(message)]() -> error::Result<vault::SyncOutcome> {
          const auto folder = TRY(vault::vault_dir(data, vault_name));
          return vault::sync_vault_blocking(folder, message, live_groups);
        });
  });
}

void list_documents(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
              vault_name = std::move(vault_name)] {
          return vault::list_documents_blocking(data, vault_name, live_groups);
        });
  });
}

void list_doc_entries(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    // This command answers shell::JsonText, not a JSON value.
    auto vault_name = CO_TRY(args.text("vaultName"));
    // The answer is written as JSON text on the pool, as the documents are read.
    co_return co_await app.runtime().blocking(
        [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
         vault_name = std::move(vault_name)]() -> Answer {
          // TRY unwraps the text on success, and the Answer is built through Reply's JsonText
          // constructor, so this result bypasses answer_of and json_of entirely.
          return TRY(vault::list_doc_entries_json_blocking(data, vault_name, live_groups));
        });
  });
}

void read_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    co_return co_await on_pool(app, [data = vault::AppDataDir(app),
                                     vault_name = std::move(vault_name), path = std::move(path)] {
      return vault::read_document_blocking(data, vault_name, path);
    });
  });
}

void write_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    auto markdown = CO_TRY(args.text("markdown"));
    // The hash condition is decoded last, so a bad path or markdown is reported before a bad
    // expectedSha256.
    auto expected = CO_TRY(expected_document_of(args));
    co_return co_await on_pool(
        app,
        [data = vault::AppDataDir(app), vault_name = std::move(vault_name), path = std::move(path),
         markdown = std::move(markdown), expected = std::move(expected)] {
          return vault::write_document_blocking(data, vault_name, path, markdown, expected);
        });
  });
}

void move_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto from = CO_TRY(args.text("fromPath"));
    // Both paths are required, and each is relative to the same vault.
    auto to = CO_TRY(args.text("toPath"));
    co_return co_await on_pool(
        app,
        [data = vault::AppDataDir(app), vault_name = std::move(vault_name), from = std::move(from),
         to = std::move(to)] { return vault::move_document(data, vault_name, from, to); });
  });
}

void read_doc_source(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    // This runs on the pool like the rest, even though this operation takes no LiveGroups.
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
              path = std::move(path)] { return vault::read_doc_source(data, vault_name, path); });
  });
}

void read_doc_attachment(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    co_return co_await on_pool(app, [data = vault::AppDataDir(app),
                                     vault_name = std::move(vault_name), path = std::move(path)] {
      return vault::read_doc_attachment(data, vault_name, path);
    });
  });
}

void read_file_base64(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
              path = std::move(path)] { return vault::read_file_base64(data, vault_name, path); });
  });
}

void write_file_base64(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    // The base64 text is passed on as received; decoding it is left to vault::write_file_base64.
    auto content = CO_TRY(args.text("contentBase64"));
    co_return co_await on_pool(app,
                               [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
                                path = std::move(path), content = std::move(content)] {
                                 return vault::write_file_base64(data, vault_name, path, content);
                               });
  });
}

void delete_doc_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
              path = std::move(path)] { return vault::delete_doc_file(data, vault_name, path); });
  });
}

void create_doc_folder(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    // The folder path is decoded from `folderPath`, not `path` as in the file commands.
    auto folder = CO_TRY(args.text("folderPath"));
    co_return co_await on_pool(app,
                               [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
                                folder = std::move(folder)] {
                                 return vault::create_doc_folder(data, vault_name, folder);
                               });
  });
}

void delete_doc_folder(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto folder = CO_TRY(args.text("folderPath"));
    co_return co_await on_pool(app,
                               [data = vault::AppDataDir(app), vault_name = std::move(vault_name),
                                folder = std::move(folder)] {
                                 return vault::delete_doc_folder(data, vault_name, folder);
                               });
  });
}

void doc_history(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
              vault_name = std::move(vault_name), path = std::move(path)] {
          // History needs LiveGroups, like the other operations that take process groups.
          return vault::doc_history_blocking(data, vault_name, path, live_groups);
        });
  });
}

void read_doc_at_ref(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    // The commit is a required text and is passed on unchanged.
    auto sha = CO_TRY(args.text("commitSha"));
    co_return co_await on_pool(
        app, [data = vault::AppDataDir(app), live_groups = app.shared_state<process::LiveGroups>(),
              vault_name = std::move(vault_name), path = std::move(path), sha = std::move(sha)] {
          return vault::read_doc_at_ref_blocking(data, vault_name, path, sha, live_groups);
        });
  });
}

void open_vault_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto vault_name = CO_TRY(args.text("vaultName"));
    auto path = CO_TRY(args.text("path"));
    // This runs directly in the task with no hop to the blocking pool. The operation gets the app
    // and an opener that calls app.open_path.
    co_return answer_of(vault::open_vault_file(app, vault_name, path, opener_of(app)));
  });
}

void open_temp_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation), [](shell::App& app, const Args& args) -> Awaitable {
    auto file_name = CO_TRY(args.text("fileName"));
    auto content = CO_TRY(args.text("contentBase64"));
    // The temp base comes from the environment on each call, not from the app's data directory,
    // and the base64 content is passed on undecoded.
    co_return answer_of(vault::open_temp_file(temp_dir::base_from_environment(), file_name, content,
                                              opener_of(app)));
  });
}

}  // namespace app::commands
