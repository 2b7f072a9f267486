#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void list_vaults(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              (void)args;
              co_return not_available("list_vaults");
            });
}

void clone_vault(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("url"); !r) co_return std::move(r).error();
              if (auto r = args.text("name"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("githubToken"); !r) co_return std::move(r).error();
              co_return not_available("clone_vault");
            });
}

void refresh_vault_to_remote(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("defaultBranch"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("githubToken"); !r) co_return std::move(r).error();
              co_return not_available("refresh_vault_to_remote");
            });
}

void sync_vault(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("message"); !r) co_return std::move(r).error();
              co_return not_available("sync_vault");
            });
}

void list_documents(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              co_return not_available("list_documents");
            });
}

void list_doc_entries(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              co_return not_available("list_doc_entries");
            });
}

void read_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("read_document");
            });
}

void write_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              if (auto r = args.text("markdown"); !r) co_return std::move(r).error();
              co_return not_available("write_document");
            });
}

void move_document(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("fromPath"); !r) co_return std::move(r).error();
              if (auto r = args.text("toPath"); !r) co_return std::move(r).error();
              co_return not_available("move_document");
            });
}

void read_doc_source(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("read_doc_source");
            });
}

void read_doc_attachment(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("read_doc_attachment");
            });
}

void read_file_base64(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("read_file_base64");
            });
}

void write_file_base64(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              if (auto r = args.text("contentBase64"); !r) co_return std::move(r).error();
              co_return not_available("write_file_base64");
            });
}

void delete_doc_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("delete_doc_file");
            });
}

void create_doc_folder(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("folderPath"); !r) co_return std::move(r).error();
              co_return not_available("create_doc_folder");
            });
}

void delete_doc_folder(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("folderPath"); !r) co_return std::move(r).error();
              co_return not_available("delete_doc_folder");
            });
}

void doc_history(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("doc_history");
            });
}

void read_doc_at_ref(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              if (auto r = args.text("commitSha"); !r) co_return std::move(r).error();
              co_return not_available("read_doc_at_ref");
            });
}

void open_vault_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text("path"); !r) co_return std::move(r).error();
              co_return not_available("open_vault_file");
            });
}

void open_temp_file(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("fileName"); !r) co_return std::move(r).error();
              if (auto r = args.text("contentBase64"); !r) co_return std::move(r).error();
              co_return not_available("open_temp_file");
            });
}

}  // namespace app::commands
