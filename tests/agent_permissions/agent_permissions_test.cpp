/*
 * Table-driven tests of the rule that approves agent tool calls without asking the user. Each
 * Request pairs a tool name with optional rawInput JSON text. decide() parses that text and passes
 * it to is_auto_allowed, and the Approved and Refused suites assert the two outcomes. A second
 * pair of suites calls is_safe_git_command directly on command lines. The cases show that tool
 * names match by exact bytes and case. Bash is approved only when its command string, once
 * surrounding white space is trimmed, is a git command free of shell syntax and of configuration
 * or program-running options.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "agent_permissions/agent_permissions.hpp"

namespace {

// One permission request: the tool name and the tool call's rawInput as JSON text (none: absent).
struct Request {
  std::string tool;
  // Absent means the tool call had no rawInput. decide() passes that on as a null pointer, which
  // differs from a parsed JSON null.
  std::optional<std::string> raw_input;
};

bool decide(const Request& request) {
  if (!request.raw_input) return agent_permissions::is_auto_allowed(request.tool, nullptr);
  // boost::json::parse throws on malformed text, so every raw_input in the tables must be valid
  // JSON. The literal null still parses into a value and is passed by address.
  const boost::json::value raw = boost::json::parse(*request.raw_input);
  return agent_permissions::is_auto_allowed(request.tool, &raw);
}

// Appended to each failing expectation, so a failure names the request that caused it.
std::string describe(const Request& request) {
  return request.tool + " " + request.raw_input.value_or("(no raw input)");
}

class Approved : public testing::TestWithParam<Request> {};
class Refused : public testing::TestWithParam<Request> {};

TEST_P(Approved, WithoutAskingTheUser) {
  EXPECT_TRUE(decide(GetParam())) << describe(GetParam());
}
TEST_P(Refused, GoesToTheUser) {
  EXPECT_FALSE(decide(GetParam())) << describe(GetParam());
}

// Approved cases: the two server prefixes with any suffix, even an empty one, and the named file
// tools whatever their input. Bash is approved when its command trims to a safe git command. In
// the last case, a leading no-break space and a trailing em space are trimmed too, and the extra
// description key is ignored.
INSTANTIATE_TEST_SUITE_P(
    Requests, Approved,
    testing::Values(
        Request{"mcp__quevra__read", std::nullopt},
        Request{"mcp__quevra-local__write_local_doc", R"({"path":"x"})"},
        Request{"mcp__quevra__", std::nullopt}, Request{"mcp__quevra-local__", std::nullopt},
        Request{"Read", std::nullopt}, Request{"Edit", R"({})"}, Request{"Glob", std::nullopt},
        Request{"Grep", std::nullopt}, Request{"Write", std::nullopt},
        Request{"MultiEdit", std::nullopt}, Request{"NotebookEdit", std::nullopt},
        Request{"Bash", R"({"command":"git status"})"},
        Request{"Bash", R"({"command":"  git status \n"})"},
        Request{"Bash", R"({"command":"\u00a0git log --oneline -5\u2003","description":"x"})"}));

// Refused cases: a prefix missing its trailing double underscore, lowercase or lengthened tool
// names, and tools outside the list. Bash is refused when its input is absent, null, or a bare
// string, when it lacks a command key or has a non-string command, when it chains a second
// command, or when it runs something other than git.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refused,
    testing::Values(Request{"mcp__other__x", std::nullopt}, Request{"read", std::nullopt},
                    Request{"mcp__quevra", std::nullopt}, Request{"Readx", std::nullopt},
                    Request{"WebFetch", R"({"url":"https://example.com"})"},
                    Request{"Bash", std::nullopt}, Request{"Bash", R"(null)"},
                    Request{"Bash", R"("git status")"}, Request{"Bash", R"({})"},
                    Request{"Bash", R"({"cmd":"git status"})"}, Request{"Bash", R"({"command":7})"},
                    Request{"Bash", R"({"command":"git status; rm -rf x"})"},
                    Request{"Bash", R"({"command":"ls"})"},
                    Request{"bash", R"({"command":"git status"})"}));

class SafeGit : public testing::TestWithParam<std::string> {};
class UnsafeGit : public testing::TestWithParam<std::string> {};

TEST_P(SafeGit, IsApproved) {
  EXPECT_TRUE(agent_permissions::is_safe_git_command(GetParam()));
}
TEST_P(UnsafeGit, IsRefused) {
  EXPECT_FALSE(agent_permissions::is_safe_git_command(GetParam()));
}

// Plain git, any subcommand, and arguments with quotes, backslashes, globs, tilde, hash and
// percent are approved. So are tabs and runs of spaces after the first word. config after
// --no-pager passes, while config as the first word is refused below.
INSTANTIATE_TEST_SUITE_P(CommandLines, SafeGit,
                         testing::Values("git", "git status", "git log --oneline -5",
                                         "git diff HEAD~1", "git --no-pager config user.name x",
                                         "git log 'a b' \"c\" \\d *.md ~ #x ?", "git show\tHEAD",
                                         "git  log   -1",
                                         "git log --format=%H%x1f%s -- docs/a.md"));

// The first word must be exactly git followed by an ASCII space or the end. A tab or no-break
// space right after it, a leading space, a prefix such as sudo, and the empty string are all
// refused. ! is refused as well as the thirteen shell characters.
INSTANTIATE_TEST_SUITE_P(CommandLines, UnsafeGit,
                         testing::Values(
                             // Not `git` itself.
                             "gitk", "git\tstatus", "sudo git status", "", " git status", "gi",
                             "git\u00a0status",
                             // Shell syntax, each of the thirteen characters.
                             "git status; rm -rf x", "git log | head", "git $(x)", "git log > out",
                             "git log\nrm x", "git log\rx", "git log & x", "git log (x",
                             "git log )", "git log < in", "git log `x`", "git log {x", "git log }",
                             // Configuration and program-running options.
                             "git config user.name x", "git config", "git -c core.pager=x log",
                             "git -C /tmp status", "git --exec-path=/x status", "git --exec-path",
                             "git fetch --upload-pack=x", "git clone --receive-pack x",
                             "git archive --upload-archive=x", "git --config-env=core.pager=X log",
                             "git show HEAD!", "git log !x"));

}  // namespace
