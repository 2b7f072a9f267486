/*
 * Turns a command invocation from the shell into a call of its handler. find_binding compares the
 * name against a fixed table and yields a function pointer, or null when nothing matches.
 * dispatch_command calls that pointer with the app and the moved invocation, so the handler owns
 * the invocation from then on. No state is kept between calls, and the calls need no particular
 * order.
 */
#include "app/dispatch.hpp"

#include <string_view>

#include "app/commands/commands.hpp"

namespace app {

namespace {

// The binding of a command name, matched by length first and then within that length only.
commands::Binding find_binding(std::string_view name) {
  // Each name sits under the case of its exact length, so a new command must go under the case
  // that matches its character count. For example, "sync_vault" has 10 characters and sits under
  // case 10; placed under any other case it could never match.
  switch (name.size()) {
    case 10:
      if (name == "sync_vault") return &commands::sync_vault;
      return nullptr;
    case 11:
      if (name == "list_vaults") return &commands::list_vaults;
      if (name == "clone_vault") return &commands::clone_vault;
      if (name == "doc_history") return &commands::doc_history;
      return nullptr;
    case 13:
      if (name == "read_document") return &commands::read_document;
      if (name == "move_document") return &commands::move_document;
      return nullptr;
    case 14:
      if (name == "list_documents") return &commands::list_documents;
      if (name == "write_document") return &commands::write_document;
      if (name == "open_temp_file") return &commands::open_temp_file;
      if (name == "stop_agent_run") return &commands::stop_agent_run;
      return nullptr;
    case 15:
      if (name == "read_doc_source") return &commands::read_doc_source;
      if (name == "delete_doc_file") return &commands::delete_doc_file;
      if (name == "read_doc_at_ref") return &commands::read_doc_at_ref;
      if (name == "open_vault_file") return &commands::open_vault_file;
      if (name == "start_agent_run") return &commands::start_agent_run;
      if (name == "set_tray_labels") return &commands::set_tray_labels;
      return nullptr;
    case 16:
      if (name == "list_doc_entries") return &commands::list_doc_entries;
      if (name == "read_file_base64") return &commands::read_file_base64;
      if (name == "start_agent_chat") return &commands::start_agent_chat;
      return nullptr;
    case 17:
      if (name == "write_file_base64") return &commands::write_file_base64;
      if (name == "create_doc_folder") return &commands::create_doc_folder;
      if (name == "delete_doc_folder") return &commands::delete_doc_folder;
      if (name == "detect_js_runtime") return &commands::detect_js_runtime;
      if (name == "detect_claude_cli") return &commands::detect_claude_cli;
      if (name == "stop_system_audio") return &commands::stop_system_audio;
      return nullptr;
    case 18:
      if (name == "register_local_mcp") return &commands::register_local_mcp;
      if (name == "start_system_audio") return &commands::start_system_audio;
      return nullptr;
    case 19:
      if (name == "read_doc_attachment") return &commands::read_doc_attachment;
      if (name == "register_claude_mcp") return &commands::register_claude_mcp;
      return nullptr;
    case 20:
      if (name == "interrupt_agent_chat") return &commands::interrupt_agent_chat;
      if (name == "meeting_prompt_ready") return &commands::meeting_prompt_ready;
      if (name == "meeting_prompt_state") return &commands::meeting_prompt_state;
      return nullptr;
    case 21:
      if (name == "send_agent_permission") return &commands::send_agent_permission;
      if (name == "set_agent_chat_config") return &commands::set_agent_chat_config;
      if (name == "meeting_prompt_accept") return &commands::meeting_prompt_accept;
      return nullptr;
    case 22:
      if (name == "meeting_prompt_dismiss") return &commands::meeting_prompt_dismiss;
      if (name == "system_audio_supported") return &commands::system_audio_supported;
      return nullptr;
    case 23:
      if (name == "refresh_vault_to_remote") return &commands::refresh_vault_to_remote;
      if (name == "send_agent_chat_message") return &commands::send_agent_chat_message;
      return nullptr;
    // No command name has 24 characters, so there is no case 24; case 12 is absent for the same
    // reason.
    case 25:
      if (name == "open_vault_in_claude_code") return &commands::open_vault_in_claude_code;
      return nullptr;
    case 26:
      if (name == "set_meeting_prompt_enabled") return &commands::set_meeting_prompt_enabled;
      return nullptr;
    // Any length without a case (below 10, above 26, 12 or 24) is an unknown name, rejected
    // without a single string comparison.
    default:
      return nullptr;
  }
}

}  // namespace

bool dispatch_command(shell::App& app, shell::Invocation invocation) {
  // The name is read here, before the move below would leave it unusable.
  const commands::Binding binding = find_binding(invocation.command);
  // An unknown name returns false without calling any handler, which leaves the reply to the
  // shell.
  if (!binding) return false;
  // The invocation is moved into the handler and must not be touched afterwards; true only reports
  // that a handler was found and called.
  binding(app, std::move(invocation));
  return true;
}

}  // namespace app
