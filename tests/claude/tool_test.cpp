/*
 * Tests the code that finds the claude tool, runs it and registers an HTTP MCP server with it.
 * FakeTool writes a shell script at ~/.local/bin/claude under a temporary HOME. The script appends
 * each call's arguments to a log, keeps an "added" marker file as its only state, and fails on
 * demand when a fail-add or fail-version file exists. Registration is expected to call remove and
 * then add-json, with the entry on standard input, so a repeated registration replaces the earlier
 * one. run_command's error mapping is pinned on its own. RealTool repeats the replacement check
 * with the tool installed under the source tree.
 */
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "claude/claude.hpp"
#include "support/fs_env.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// A stand-in `claude` in ~/.local/bin that logs every call's arguments and answers like the tool:
// removing a name that was never added fails; files in the log folder make a run fail.
class FakeTool : public testing::Test {
 protected:
  // Each call logs "--" and then one argument per line, and add-json also appends its standard
  // input. The case matches on the first two arguments joined by a space, so a lone --version
  // matches '--version '. remove fails unless the marker exists, and add-json fails if it does, so
  // a second add only works after a remove has deleted it. The add message uses $5 because the
  // arguments are mcp add-json --scope user name -.
  void SetUp() override {
    const std::string log = (log_ / "calls").string();
    const std::string state = log_.path().string();
    test_support::write_script(
        tool_, "echo '--' >> '" + log + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                   "'; done\n"
                   "case \"$1 $2\" in\n"
                   "  '--version ') [ -e '" +
                   state +
                   "/fail-version' ] && exit 1; echo ' 2.1.0 (Claude Code) ';;\n"
                   "  'mcp remove') [ -e '" +
                   state +
                   "/added' ] || { echo \"No MCP server named $6\" >&2; exit 1; }\n"
                   "    rm '" +
                   state +
                   "/added'; echo removed;;\n"
                   "  'mcp add-json') /bin/cat >> '" +
                   log +
                   "'\n"
                   "    [ -e '" +
                   state +
                   "/fail-add' ] && { echo 'add refused' >&2; exit 1; }\n"
                   "    [ -e '" +
                   state +
                   "/added' ] && { echo 'already exists' >&2; exit 1; }\n"
                   "    touch '" +
                   state +
                   "/added'; echo \"Added http MCP server $5 to user config\";;\n"
                   "esac\n");
  }

  // Splits the log into lines. The refusal test expects this list to be empty when the tool was
  // never called.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(test_support::read_file(log_ / "calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir home_;
  TempDir log_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv shell_env_{"SHELL", "/bin/false"};
  // Detection is expected to report exactly this path.
  const std::filesystem::path tool_ = home_ / ".local/bin/claude";
  const std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
};

TEST_F(FakeTool, RegistrationRemovesThenAddsEachTime) {
  const std::string url = "http://127.0.0.1:4000/mcp";
  const auto first = claude::claude_mcp_add_http("quevra-local", url, "tok1", groups_);
  // The first removal fails because nothing was added yet, but registration still succeeds and
  // returns the add's standard output.
  ASSERT_TRUE(first) << first.error().text();  // the failed removal does not count
  EXPECT_EQ(*first, "Added http MCP server quevra-local to user config");
  const auto second = claude::claude_mcp_add_http("quevra-local", url, "tok2", groups_);
  ASSERT_TRUE(second) << second.error().text();
  const std::vector<std::string> remove = {"--",      "mcp",  "remove",
                                           "--scope", "user", "quevra-local"};
  // The entry, with its token, comes on the standard input.
  auto add = [&](const std::string& token) {
    return std::vector<std::string>{"--",
                                    "mcp",
                                    "add-json",
                                    "--scope",
                                    "user",
                                    "quevra-local",
                                    "-",
                                    R"({"type":"http","url":")" + url +
                                        R"(","headers":{"Authorization":"Bearer )" + token +
                                        R"("}})"};
  };
  // The log must show remove, add with tok1, remove, add with tok2, in that order. Each JSON line
  // is what add-json read from standard input, with the bearer token in the Authorization header.
  std::vector<std::string> expected;
  for (const auto& part : {remove, add("tok1"), remove, add("tok2")}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(calls(), expected);
}

TEST_F(FakeTool, AFailingAddIsTheAnswer) {
  test_support::write_file(log_ / "fail-add", "");
  const auto result =
      claude::claude_mcp_add_http("quevra", "https://a/functions/v1/mcp", "t", groups_);
  ASSERT_FALSE(result);
  // The tool's standard error text, without its trailing newline, becomes the Failed error.
  EXPECT_EQ(result.error(), error::Error::failed("add refused"));
}

TEST_F(FakeTool, TheHostedRegistrationChecksFirstAndUsesItsName) {
  // This endpoint fails validation, so the result is a Refused error and the tool is never called.
  const auto refused =
      claude::register_claude_mcp_blocking("https://a/mcp", "quevra_pat_x", groups_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error::Error::refused("unsupported MCP endpoint: https://a/mcp"));
  EXPECT_TRUE(calls().empty());
  const auto added =
      claude::register_claude_mcp_blocking("https://a/functions/v1/mcp", "quevra_pat_x", groups_);
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(*added, "Added http MCP server quevra to user config");
}

TEST_F(FakeTool, DetectionReportsPathAndTrimmedVersion) {
  const auto info = claude::detect_claude_cli_blocking(groups_);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.path, tool_.string());
  // The tool prints the version with spaces on both sides, and the result is trimmed.
  EXPECT_EQ(info.version, "2.1.0 (Claude Code)");
  test_support::write_file(log_ / "fail-version", "");
  // When --version fails the tool still counts as found, with no version.
  const auto without_version = claude::detect_claude_cli_blocking(groups_);
  EXPECT_TRUE(without_version.found);
  EXPECT_EQ(without_version.path, tool_.string());
  EXPECT_EQ(without_version.version, std::nullopt);
}

TEST_F(FakeTool, WithoutTheToolNothingRuns) {
  std::filesystem::remove(tool_);
  const auto info = claude::detect_claude_cli_blocking(groups_);
  EXPECT_FALSE(info.found);
  EXPECT_EQ(info.path, std::nullopt);
  EXPECT_EQ(info.version, std::nullopt);
  // With the tool gone, registration is refused before any process starts, instead of failing on
  // spawn.
  const auto result =
      claude::claude_mcp_add_http("quevra", "https://a/functions/v1/mcp", "t", groups_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), error::Error::refused("claude CLI not found on this machine"));
}

// The outcome depends on how the command ended. A spawn failure names the label, not the program.
// A nonzero exit with empty standard error gives "`label` failed" and ignores standard output. A
// nonzero exit with standard error gives that text trimmed. Success gives standard output trimmed.
TEST(RunCommand, ErrorsNameTheLabel) {
  TempDir dir;
  const auto groups = std::make_shared<process::LiveGroups>();
  EXPECT_EQ(
      claude::run_command(process::Command(dir / "none"), "/x/claude", groups).error(),
      error::Error::failed("failed to spawn /x/claude: No such file or directory (os error 2)"));
  EXPECT_EQ(claude::run_command(process::Command("/bin/sh", {"-c", "echo out; exit 4"}), "/bin/zsh",
                                groups)
                .error(),
            error::Error::failed("`/bin/zsh` failed"));
  EXPECT_EQ(claude::run_command(process::Command("/bin/sh", {"-c", "echo ' why ' >&2; exit 4"}),
                                "open", groups)
                .error(),
            error::Error::failed("why"));
  EXPECT_EQ(*claude::run_command(process::Command("/bin/sh", {"-c", "echo ' 1.2 '"}), "x", groups),
            "1.2");
}

// The real tool, offline, in a throwaway home.
class RealTool : public testing::Test {
 protected:
  void SetUp() override {
    // canonical resolves the source tree's link to the real file, so the new link in ~/.local/bin
    // points straight at it. It throws if the tool is not installed there.
    const auto real = std::filesystem::canonical(std::filesystem::path(QUEVRA_SOURCE_DIR) /
                                                 "node_modules/.bin/claude");
    std::filesystem::create_directories(home_ / ".local/bin");
    std::filesystem::create_symlink(real, home_ / ".local/bin/claude");
  }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv shell_env_{"SHELL", "/bin/false"};
  ScopedEnv quiet_{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"};
  const std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
};

TEST_F(RealTool, ASecondRegistrationReplacesTheFirst) {
  const std::string endpoint = "http://127.0.0.1:9/functions/v1/mcp";
  const auto first = claude::register_claude_mcp_blocking(endpoint, "quevra_pat_first", groups_);
  ASSERT_TRUE(first) << first.error().text();
  // The add message is only checked for the server's name.
  EXPECT_NE(first->find("quevra"), std::string::npos) << *first;
  const auto second = claude::register_claude_mcp_blocking(endpoint, "quevra_pat_second", groups_);
  ASSERT_TRUE(second) << second.error().text();

  // The tool itself confirms the entry through mcp get.
  const auto tool = (home_ / ".local/bin/claude").string();
  const auto shown =
      claude::run_command(process::Command(tool, {"mcp", "get", "quevra"}), tool, groups_);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_NE(shown->find("URL: " + endpoint), std::string::npos) << *shown;
  EXPECT_NE(shown->find("Authorization:"), std::string::npos) << *shown;

  // The user-scope entry in ~/.claude.json holds only the second token. This shows the first
  // registration was replaced rather than kept beside it.
  const auto config = boost::json::parse(test_support::read_file(home_ / ".claude.json"));
  EXPECT_EQ(boost::json::serialize(config.at("mcpServers").at("quevra")),
            R"({"type":"http","url":")" + endpoint +
                R"(","headers":{"Authorization":"Bearer quevra_pat_second"}})");
}

}  // namespace
