#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "claude/claude.hpp"
#include "process/child.hpp"
#include "process/text.hpp"
#include "process/unique_fd.hpp"

namespace claude {
namespace {

const char* non_empty(const char* value) {
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The per-user temporary folder: TMPDIR, else XDG_RUNTIME_DIR, else /tmp.
std::filesystem::path temporary_base() {
  if (const char* tmpdir = non_empty(std::getenv("TMPDIR"))) return tmpdir;
  if (const char* runtime_dir = non_empty(std::getenv("XDG_RUNTIME_DIR"))) return runtime_dir;
  return "/tmp";
}

error::Error unsafe_folder(const std::filesystem::path& folder) {
  return error::Error::failed(fmt::format(
      "refusing the temporary folder {}: it must be a directory owned by this user and not "
      "writable by others",
      folder.string()));
}

// The scripts folder, created with its missing parents, opened without following a link. It may
// lie in a shared /tmp, so it must be this user's own and closed to other accounts.
error::Result<process::UniqueFd> open_scripts_folder(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) return error::Error::io(failure);
  process::UniqueFd directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR) return unsafe_folder(folder);
    return error::Error::io_errno(errno);
  }
  struct stat info;
  if (::fstat(directory.get(), &info) != 0) return error::Error::io_errno(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return unsafe_folder(folder);
  }
  return directory;
}

std::string script_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("open-vault-{}.command", nanoseconds < 0 ? 0 : nanoseconds);
}

// Creates or replaces the script, owner-only and executable, never through a link at its name.
error::Result<void> write_script(int directory, const std::string& name, const std::string& text) {
  process::UniqueFd file(::openat(directory, name.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!file) return error::Error::io_errno(errno);
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return error::Error::io_errno(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fchmod(file.get(), 0700) != 0) return error::Error::io_errno(errno);
  if (::close(file.release()) != 0) return error::Error::io_errno(errno);
  return error::ok();
}

// Starts the user's terminal emulator on the script and returns once it has started. Debian's
// x-terminal-emulator is the user's choice; the others are tried only when it does not exist.
error::Result<void> start_terminal(const std::filesystem::path& script) {
  const std::vector<std::vector<std::string>> terminals = {
      {"x-terminal-emulator", "-e"},
      {"xdg-terminal-exec"},
      {"gnome-terminal", "--"},
      {"konsole", "-e"},
      {"xterm", "-e"},
  };
  std::string last_failure;
  for (const auto& words : terminals) {
    process::Command command(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
    command.arg(script.string());
    auto started = process::spawn_detached(command);
    if (started) return error::ok();
    last_failure = started.error().text();
    if (last_failure != error::describe_os_error(ENOENT)) break;
  }
  return error::Error::failed(fmt::format("failed to spawn open: {}", last_failure));
}

std::string quoted_path(const std::filesystem::path& path) {
  return shell_quote(process::decode_utf8_lossy(path.string()));
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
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
  const auto folder = temporary_base() / SCRIPTS_FOLDER;
  const auto directory = TRY(open_scripts_folder(folder));
  const std::string name = script_name();
  TRY(write_script(directory.get(), name, terminal_script(tool, vault, extra_folders, prompt)));
  return start_terminal(folder / name);
}

error::Result<void> open_vault_in_claude_code_blocking(
    const std::filesystem::path& vault, const std::vector<std::filesystem::path>& extra_folders,
    const std::optional<std::string>& prompt) {
  const auto found = TRY(resolve_executable("claude"));
  if (!found) return error::Error::refused(std::string(CLI_NOT_FOUND));
  return open_terminal_with_claude(*found, vault, extra_folders, prompt);
}

}  // namespace claude
