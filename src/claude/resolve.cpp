#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "claude/claude.hpp"
#include "process/text.hpp"

namespace claude {
namespace {

// A variable that is set and holds valid UTF-8.
std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !process::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The last line of the shell's output that begins with "/": profile messages and aliases that a
// login shell prints around it are skipped.
std::optional<std::string> last_absolute_line(std::string_view output) {
  while (!output.empty()) {
    const auto newline = output.rfind('\n');
    const std::string_view line =
        newline == std::string_view::npos ? output : output.substr(newline + 1);
    const std::string_view trimmed = process::trim_white_space(line);
    if (!trimmed.empty() && trimmed.front() == '/') return std::string(trimmed);
    if (newline == std::string_view::npos) break;
    output = output.substr(0, newline);
  }
  return std::nullopt;
}

std::optional<std::string> from_login_shell(
    std::string_view name, const std::shared_ptr<process::LiveGroups>& live_groups) {
  const std::string shell = login_shell();
  // The name is quoted, so the shell looks up exactly that name and runs nothing else.
  const process::Command command(shell, {"-l", "-c", "command -v " + shell_quote(name)});
  const auto output = run_command(command, shell, live_groups);
  if (!output) return std::nullopt;
  return last_absolute_line(*output);
}

bool is_executable_file(const std::filesystem::path& candidate) {
  struct stat info;
  return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<std::string> from_fixed_folders(std::string_view name) {
  const auto home = text_variable("HOME");
  // A relative home would make a relative answer, which names another file in the working folder
  // of each later run: a vault's.
  if (!home || !home->starts_with('/')) return std::nullopt;
  const std::filesystem::path folders[] = {
      std::filesystem::path(*home) / ".local/bin",
      std::filesystem::path(*home) / ".claude/local",
      "/opt/homebrew/bin",
      "/usr/local/bin",
  };
  for (const auto& folder : folders) {
    const auto candidate = folder / name;
    if (is_executable_file(candidate)) return process::decode_utf8_lossy(candidate.string());
  }
  return std::nullopt;
}

}  // namespace

std::string login_shell() {
  if (auto shell = text_variable("SHELL")) return *shell;
  if (const passwd* account = ::getpwuid(::getuid());
      account != nullptr && account->pw_shell != nullptr && account->pw_shell[0] != '\0') {
    return process::decode_utf8_lossy(account->pw_shell);
  }
  return "/bin/sh";
}

error::Result<std::optional<std::string>> resolve_executable(
    std::string_view name, const std::shared_ptr<process::LiveGroups>& live_groups) {
  if (auto found = from_login_shell(name, live_groups)) return found;
  return from_fixed_folders(name);
}

}  // namespace claude
