/*
 * Decides which agent tool calls are approved without asking the user. A call passes if its tool
 * name starts with one of the product's MCP prefixes, if it exactly matches one of the file tools,
 * or if it is a Bash call whose command passes the git check. The git check runs in order. The
 * line must be `git` or start with `git `, and must hold none of the shell characters. It is then
 * split into words on Unicode white space. Its second word must not be `config`, and no word may
 * be unsafe. All of it is pure functions over string views, with no shared state.
 */
#include "agent_permissions/agent_permissions.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "process/text.hpp"

namespace agent_permissions {
namespace {

// These are matched as name prefixes in is_auto_allowed, so every tool of a server under one of
// these names is allowed.
constexpr std::array<std::string_view, 2> kProductMcpPrefixes{"mcp__quevra__",
                                                              "mcp__quevra-local__"};
// Compared by exact, case-sensitive name, so "read" or "Read2" does not match.
constexpr std::array<std::string_view, 7> kFileTools{"Read",  "Edit",      "Glob",        "Grep",
                                                     "Write", "MultiEdit", "NotebookEdit"};
// Characters that let a shell line do more than run one program.
constexpr std::string_view kShellSyntax = "\n\r$&();<>`{|}";
// Options that make `git` run or load a program named on the command line.
constexpr std::array<std::string_view, 5> kProgramOptions{
    "--exec-path", "--config-env", "--upload-pack", "--receive-pack", "--upload-archive"};

// `substr` clamps to the text's length, so a prefix longer than the text compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The words of `line` between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  // -1 means the scan is not inside a word.
  std::int32_t word_start = -1;
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 code_point;
    // Advances `offset` past one code point. Malformed bytes decode to U+FFFD instead of stopping
    // the scan.
    U8_NEXT_OR_FFFD(data, offset, length, code_point);
    const bool space = process::is_white_space(static_cast<char32_t>(code_point));
    if (space && word_start >= 0) {
      // `start` is the byte offset of the white space, so the word ends just before it. In "git
      // status" the word "git" is bytes 0 to 3. The second space is skipped because `word_start`
      // is already -1.
      words.push_back(line.substr(static_cast<std::size_t>(word_start),
                                  static_cast<std::size_t>(start - word_start)));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = start;
    }
  }
  // A word that runs to the end of the line has no white space after it to close it.
  if (word_start >= 0) words.push_back(line.substr(static_cast<std::size_t>(word_start)));
  return words;
}

// Every word is checked, not just those before the subcommand. For example, "git log -c" is
// refused too. Options are matched as prefixes, so "--upload-pack=x" is caught.
bool is_unsafe_word(std::string_view word) {
  if (word == "-c" || word == "-C") return true;
  if (word.find('!') != std::string_view::npos) return true;
  for (const auto option : kProgramOptions) {
    if (starts_with(word, option)) return true;
  }
  return false;
}

// An empty string is returned when the input is missing, is not an object, or has no string
// "command". Such a command then fails the git check.
std::string bash_command(const boost::json::value* raw_input) {
  if (raw_input == nullptr || !raw_input->is_object()) return {};
  const auto* command = raw_input->get_object().if_contains("command");
  if (command == nullptr || !command->is_string()) return {};
  return std::string(process::trim_white_space(command->get_string()));
}

}  // namespace

bool is_auto_allowed(std::string_view tool_name, const boost::json::value* raw_input) {
  for (const auto prefix : kProductMcpPrefixes) {
    if (starts_with(tool_name, prefix)) return true;
  }
  for (const auto tool : kFileTools) {
    if (tool_name == tool) return true;
  }
  // Only Bash looks at its input. Any tool name not matched above is refused.
  if (tool_name == "Bash") return is_safe_git_command(bash_command(raw_input));
  return false;
}

bool is_safe_git_command(std::string_view command_line) {
  // Only a space may follow "git". "gitk" and "git\tstatus" fail here.
  if (command_line != "git" && !starts_with(command_line, "git ")) return false;
  // This is checked on the whole line before it is split, so any of these characters anywhere
  // refuses the line, even inside quotes.
  if (command_line.find_first_of(kShellSyntax) != std::string_view::npos) return false;
  const auto words = words_of(command_line);
  // `words[0]` is always "git" here, so this catches "git config …" but not "config" as a later
  // word.
  if (words.size() > 1 && words[1] == "config") return false;
  for (const auto word : words) {
    if (is_unsafe_word(word)) return false;
  }
  return true;
}

}  // namespace agent_permissions
