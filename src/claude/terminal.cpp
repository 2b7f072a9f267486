/*
 * Opens the claude tool in a terminal window on a vault. terminal_script builds an sh script that
 * enters the vault and execs the tool, quoting every word with shell_quote.
 * open_terminal_with_claude writes that script as an owner-only executable file in the user's
 * scripts folder. start_terminal then hands it, detached, to the first terminal emulator that
 * starts, so nothing waits for the tool.
 */
#include <cerrno>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "claude/claude.hpp"
#include "process/child.hpp"
#include "process/text.hpp"
#include "temp_dir/temp_dir.hpp"

namespace claude {
namespace {

std::string script_name() {
  // The nanosecond count makes the name change with the time of writing, and a clock before the
  // epoch gives 0; a count of 42 names open-vault-42.command.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("open-vault-{}.command", nanoseconds < 0 ? 0 : nanoseconds);
}

// The terminal emulators tried, in order, each with what goes before the script. Debian's
// x-terminal-emulator is the user's choice; the others are tried only when it does not exist.
const std::vector<std::vector<std::string>>& terminal_emulators() {
  static const std::vector<std::vector<std::string>> terminals = {
      {"x-terminal-emulator", "-e"},
      {"xdg-terminal-exec"},
      {"gnome-terminal", "--"},
      {"konsole", "-e"},
      {"xterm", "-e"},
  };
  return terminals;
}

// Names every program looked for, so that the user knows what to install.
std::string no_terminal_text() {
  std::string names;
  const auto& terminals = terminal_emulators();
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    // With the five entries this gives "x-terminal-emulator, xdg-terminal-exec, gnome-terminal,
    // konsole or xterm": the last name gets " or " and the others ", ".
    if (i > 0) names += i + 1 == terminals.size() ? " or " : ", ";
    names += terminals[i][0];
  }
  return fmt::format(
      "no terminal emulator found: the claude tool opens in {} from the PATH; install one of "
      "them (for example the Debian package xterm) and try again",
      names);
}

// Starts the user's terminal emulator on the script and returns once it has started.
error::Result<void> start_terminal(const std::filesystem::path& script) {
  for (const auto& words : terminal_emulators()) {
    process::Command command(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
    command.arg(script.string());
    auto started = process::spawn_detached(command);
    if (started) return error::ok();
    const std::string failure = started.error().text();
    // Only a missing program (ENOENT, matched by its described text) moves on to the next
    // emulator; any other failure to start ends the search with that error.
    if (failure != error::describe_os_error(ENOENT)) {
      return error::Error::failed(fmt::format("failed to spawn {}: {}", words[0], failure));
    }
  }
  return error::Error::failed(no_terminal_text());
}

std::string quoted_path(const std::filesystem::path& path) {
  return shell_quote(process::decode_utf8_lossy(path.string()));
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Inside single quotes the shell takes every character literally except the quote itself, so
      // a quote is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

std::string terminal_script(const std::filesystem::path& tool, const std::filesystem::path& vault,
                            const std::vector<std::filesystem::path>& extra_folders,
                            const std::optional<std::string>& prompt) {
  std::string script =
      fmt::format("#!/bin/sh\ncd {} || exit 1\nexec {}", quoted_path(vault), quoted_path(tool));
  for (const auto& folder : extra_folders) script += " --add-dir " + quoted_path(folder);
  if (prompt) script += " " + shell_quote(*prompt);
  script += "\n";
  return script;
}

error::Result<void> open_terminal_with_claude(
    const std::filesystem::path& tool, const std::filesystem::path& vault,
    const std::vector<std::filesystem::path>& extra_folders,
    const std::optional<std::string>& prompt) {
  // Owner-only and executable, whatever the umask.
  const auto script = TRY(temp_dir::write_file(
      temp_dir::user_folder(temp_dir::base_from_environment(), SCRIPTS_FOLDER), script_name(),
      terminal_script(tool, vault, extra_folders, prompt), {.bits = 0700, .exact = true}));
  return start_terminal(script);
}

error::Result<void> open_vault_in_claude_code_blocking(
    const std::filesystem::path& vault, const std::vector<std::filesystem::path>& extra_folders,
    const std::optional<std::string>& prompt,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto found = TRY(resolve_executable("claude", live_groups));
  if (!found) return error::Error::refused(std::string(CLI_NOT_FOUND));
  return open_terminal_with_claude(*found, vault, extra_folders, prompt);
}

}  // namespace claude
