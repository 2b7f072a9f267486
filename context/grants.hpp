#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace context {

// The origin of the app's own pages, served from the asset table.
inline constexpr std::string_view kLocalOrigin = "app://localhost";

enum class GrantOrigin { Local };

// One grant of a command: where the calling page must come from, which window labels it may
// call from ("*" stands for any run of characters), and the scope it runs with, if any.
struct GrantEntry {
  GrantOrigin origin = GrantOrigin::Local;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint32_t> scope;
};

struct ScopePattern {
  std::string url;
};

struct CommandScope {
  std::vector<ScopePattern> allow;
  std::vector<ScopePattern> deny;
};

// The calling side of one shell command.
struct GrantRequest {
  std::string_view command;  // "plugin:<part>|<name>"
  std::string_view window;   // label of the calling window
  std::string_view origin;   // origin of the calling page
};

// A call that passed the table, with the scope of the entry that allowed it (if any).
struct Grant {
  const GrantEntry* entry = nullptr;
  const CommandScope* scope = nullptr;
};

// The resolved grant table of the shell's own commands and of its plug-ins' commands.
class Grants {
 public:
  // app-capability: what the pages of the app may call from "main", "meeting-prompt" and
  // the call windows.
  static Grants app_capability();

  // The granted command keys, in key order, with their entries.
  const std::map<std::string, std::vector<GrantEntry>, std::less<>>& allowed() const {
    return allowed_;
  }
  const std::map<std::uint32_t, CommandScope>& scopes() const { return scopes_; }

  // The grant for a call, or the refusal naming the command and the window.
  error::Result<Grant> authorize(const GrantRequest& request) const;
  // Whether a URL is within the grant's scope: allowed by a pattern and denied by none.
  error::Result<void> check_url(const GrantRequest& request, const Grant& grant,
                                std::string_view url) const;

 private:
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed_;
  std::map<std::uint32_t, CommandScope> scopes_;
};

// Matches `text` against a pattern in which "*" stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace context
