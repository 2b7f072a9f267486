/*
 * Checks the pure helpers behind registering the claude tool and opening it in a terminal. A table
 * of endpoint and token pairs runs through validate_mcp_registration, and check folds each result
 * into "ok" or the refusal's text, so one comparison covers both outcomes. When both parts are
 * bad, the endpoint's refusal is the one reported. Separate tests pin shell_quote's single-quote
 * wrapping and the exact shell script that terminal_script writes, which quotes every path and the
 * prompt the same way.
 */
#include <string>

#include <gtest/gtest.h>

#include "claude/claude.hpp"

namespace {

struct RegistrationCase {
  std::string endpoint;
  std::string token;
  std::string expected;  // "ok", or the refusal's text
};

// Turns a result into one string: "ok" on success, otherwise the error's text. It also checks that
// every failure is of kind Refused rather than some other error kind.
std::string check(const RegistrationCase& c) {
  const auto result = claude::validate_mcp_registration(c.endpoint, c.token);
  if (result) return "ok";
  EXPECT_EQ(result.error().kind(), error::Error::Kind::Refused);
  return result.error().text();
}

class Registration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(Registration, FirstFailingRuleDecides) {
  EXPECT_EQ(check(GetParam()), GetParam().expected)
      << GetParam().endpoint << " " << GetParam().token;
}

// Passes the token rules, so rows that use it exercise only the endpoint rules.
const std::string kToken = "quevra_pat_abc123";

INSTANTIATE_TEST_SUITE_P(
    Cases, Registration,
    testing::Values(
        RegistrationCase{"https://api.example.com/functions/v1/mcp", kToken, "ok"},
        RegistrationCase{"https://x/functions/v1/mcp", kToken, "ok"},
        RegistrationCase{"https://api.example.com:8443/functions/v1/mcp", kToken, "ok"},
        RegistrationCase{"http://localhost:54321/functions/v1/mcp", kToken, "ok"},
        RegistrationCase{"http://127.0.0.1/functions/v1/mcp", kToken, "ok"},
        RegistrationCase{"https://a.example/functions/v1/mcp", "quevra_pat_", "ok"},
        RegistrationCase{"http://example.com/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: http://example.com/functions/v1/mcp"},
        RegistrationCase{
            "http://localhost.evil.example/functions/v1/mcp", kToken,
            "unsupported MCP endpoint: http://localhost.evil.example/functions/v1/mcp"},
        RegistrationCase{"https://user@api.example.com/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: https://user@api.example.com/functions/v1/mcp"},
        RegistrationCase{"http://user:pw@localhost/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: http://user:pw@localhost/functions/v1/mcp"},
        RegistrationCase{"https:///functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: https:///functions/v1/mcp"},
        RegistrationCase{"https://:443/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: https://:443/functions/v1/mcp"},
        RegistrationCase{"https://api.example.com/mcp", kToken,
                         "unsupported MCP endpoint: https://api.example.com/mcp"},
        RegistrationCase{"ftp://api.example.com/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: ftp://api.example.com/functions/v1/mcp"},
        RegistrationCase{"HTTPS://api.example.com/functions/v1/mcp", kToken,
                         "unsupported MCP endpoint: HTTPS://api.example.com/functions/v1/mcp"},
        // The endpoint is checked first.
        RegistrationCase{"https://api.example.com/mcp", "bad",
                         "unsupported MCP endpoint: https://api.example.com/mcp"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "bad", "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "", "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "Quevra_pat_x",
                         "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "quevra_pat_a b",
                         "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "quevra_pat_a\tb",
                         "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "quevra_pat_ab\n",
                         "invalid Quevra PAT"},
        RegistrationCase{"https://api.example.com/functions/v1/mcp", "quevra_pat_a\u00a0b",
                         "invalid Quevra PAT"}));

// The text is wrapped in single quotes, and each single quote inside becomes '\'' (close, escaped
// quote, reopen), so "it's" yields 'it'\''s'. Dollar signs, backticks, double quotes, backslashes
// and newlines pass through untouched because the shell gives them no meaning inside single
// quotes.
TEST(ShellQuote, QuotesEveryTextAsOneWord) {
  EXPECT_EQ(claude::shell_quote(""), "''");
  EXPECT_EQ(claude::shell_quote("plain"), "'plain'");
  EXPECT_EQ(claude::shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(claude::shell_quote("$(rm -rf x) `y` \"z\" \\ \n"), "'$(rm -rf x) `y` \"z\" \\ \n'");
  // The opening quote, one '\'' for each input quote and the closing quote concatenate to
  // ''\'''\'''.
  EXPECT_EQ(claude::shell_quote("''"), "''\\'''\\'''");
}

// The script changes into the vault and exits with status 1 if that fails. It then execs the tool
// with one --add-dir per extra folder, in the given order, and the prompt as the last word. Every
// word is quoted, so the space in "team docs" stays inside one argument.
TEST(TerminalScript, ChangesIntoTheVaultAndRunsTheToolWithItsFolders) {
  EXPECT_EQ(claude::terminal_script("/usr/bin/claude", "/data/vaults/notes",
                                    {"/data/vaults/team docs", "/data/vaults/x"}, "it's time"),
            "#!/bin/sh\ncd '/data/vaults/notes' || exit 1\nexec '/usr/bin/claude' --add-dir "
            "'/data/vaults/team docs' --add-dir '/data/vaults/x' 'it'\\''s time'\n");
  // With no folders and a nullopt prompt, only the quoted tool path follows exec.
  EXPECT_EQ(claude::terminal_script("/usr/bin/claude", "/v/a", {}, std::nullopt),
            "#!/bin/sh\ncd '/v/a' || exit 1\nexec '/usr/bin/claude'\n");
  // An empty prompt still counts as a prompt.
  EXPECT_EQ(claude::terminal_script("/c", "/v/o'brien", {"/v/b"}, ""),
            "#!/bin/sh\ncd '/v/o'\\''brien' || exit 1\nexec '/c' --add-dir '/v/b' ''\n");
}

}  // namespace
