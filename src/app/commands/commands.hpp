#pragma once

#include "shell/app.hpp"
#include "shell/invocation.hpp"

// The bindings of the 41 commands: each decodes its arguments in the command table's order, runs
// its owner module's operation on the main thread or in a task, and answers once.
namespace app::commands {

using Binding = void (*)(shell::App& app, shell::Invocation invocation);

// Document vaults.
void list_vaults(shell::App&, shell::Invocation);
void clone_vault(shell::App&, shell::Invocation);
void refresh_vault_to_remote(shell::App&, shell::Invocation);
void sync_vault(shell::App&, shell::Invocation);
void list_documents(shell::App&, shell::Invocation);
void list_doc_entries(shell::App&, shell::Invocation);
void read_document(shell::App&, shell::Invocation);
void write_document(shell::App&, shell::Invocation);
void move_document(shell::App&, shell::Invocation);
void read_doc_source(shell::App&, shell::Invocation);
void read_doc_attachment(shell::App&, shell::Invocation);
void read_file_base64(shell::App&, shell::Invocation);
void write_file_base64(shell::App&, shell::Invocation);
void delete_doc_file(shell::App&, shell::Invocation);
void create_doc_folder(shell::App&, shell::Invocation);
void delete_doc_folder(shell::App&, shell::Invocation);
void doc_history(shell::App&, shell::Invocation);
void read_doc_at_ref(shell::App&, shell::Invocation);
void open_vault_file(shell::App&, shell::Invocation);
void open_temp_file(shell::App&, shell::Invocation);

// Agent sessions.
void start_agent_chat(shell::App&, shell::Invocation);
void start_agent_run(shell::App&, shell::Invocation);
void detect_js_runtime(shell::App&, shell::Invocation);
void stop_agent_run(shell::App&, shell::Invocation);
void send_agent_chat_message(shell::App&, shell::Invocation);
void send_agent_permission(shell::App&, shell::Invocation);
void set_agent_chat_config(shell::App&, shell::Invocation);
void interrupt_agent_chat(shell::App&, shell::Invocation);

// The `claude` tool.
void detect_claude_cli(shell::App&, shell::Invocation);
void register_claude_mcp(shell::App&, shell::Invocation);
void open_vault_in_claude_code(shell::App&, shell::Invocation);

// The local MCP server.
void register_local_mcp(shell::App&, shell::Invocation);

// Meetings and system audio.
void meeting_prompt_accept(shell::App&, shell::Invocation);
void meeting_prompt_dismiss(shell::App&, shell::Invocation);
void meeting_prompt_ready(shell::App&, shell::Invocation);
void meeting_prompt_state(shell::App&, shell::Invocation);
void set_meeting_prompt_enabled(shell::App&, shell::Invocation);
void start_system_audio(shell::App&, shell::Invocation);
void stop_system_audio(shell::App&, shell::Invocation);
void system_audio_supported(shell::App&, shell::Invocation);

// The menu-bar icon.
void set_tray_labels(shell::App&, shell::Invocation);

}  // namespace app::commands
