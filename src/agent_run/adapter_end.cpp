#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "agent_run/conversation.hpp"

namespace agent_run {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What follows npm's prefix on one of its error lines (npm 10 and later, then older ones).
std::optional<std::string_view> npm_error_body(std::string_view line) {
  for (std::string_view prefix : {"npm error ", "npm ERR! "}) {
    if (starts_with(line, prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

// A line of npm's error report that says what went wrong, rather than a field of the system
// error, a line of its stack, or where its log is.
bool tells_the_failure(std::string_view body) {
  constexpr std::array<std::string_view, 6> fields = {"code ", "syscall ", "errno ",
                                                      "path ", "dest ",    "A complete log "};
  if (body.empty() || body.front() == ' ' || body.front() == '{' || body.front() == '}') {
    return false;
  }
  return std::none_of(fields.begin(), fields.end(),
                      [body](std::string_view field) { return starts_with(body, field); });
}

// npm's own reason, from the report it writes when it cannot run the package: its "code" line
// and the first line after it that tells the failure.
std::optional<std::string> npm_reason(const std::vector<std::string>& tail) {
  auto code = std::find_if(tail.begin(), tail.end(), [](const std::string& line) {
    const auto body = npm_error_body(line);
    return body && starts_with(*body, "code ");
  });
  if (code == tail.end()) return std::nullopt;
  std::string reason = *code;
  const auto detail = std::find_if(code + 1, tail.end(), [](const std::string& line) {
    const auto body = npm_error_body(line);
    return body && tells_the_failure(*body);
  });
  if (detail != tail.end()) reason += "; " + *detail;
  return reason;
}

}  // namespace

acp::Error explain_adapter_end(acp::Error error, const std::vector<std::string>& stderr_tail) {
  for (const auto& line : stderr_tail) {
    if (starts_with(line, kReaperLinePrefix)) {
      return acp::internal_error(line.substr(kReaperLinePrefix.size()));
    }
  }
  if (auto reason = npm_reason(stderr_tail)) error.message += ": " + *reason;
  return error;
}

}  // namespace agent_run
