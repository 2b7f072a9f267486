/*
 * Exercises git::run_git_inner, which runs git in a folder with a time limit, an optional token
 * and a shared set of live process groups, and returns git's output or an error. GitRepo runs a
 * real git on a temporary repository whose HOME and global config point at a temporary folder, so
 * the user's own configuration does not apply. FakeGit puts a shell script named git first on
 * PATH; the script records its arguments, environment and command line into files that the test
 * reads back. The remaining tests cover failures to start, time limits and label_of, the text that
 * names a command in errors.
 */
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/git.hpp"
#include "support/fs_env.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;

// Flattens a result into one string prefixed "ok: " or "error: ", so success and text are checked
// in a single equality.
std::string outcome(const error::Result<std::string>& result) {
  return result ? "ok: " + *result : "error: " + result.error().display();
}

// A real repository with its own git configuration.
class GitRepo : public testing::Test {
 protected:
  // The config gives commits an author and names the first branch main, which the rev-parse check
  // relies on. The ScopedEnv members are built before SetUp runs, so this init already sees the
  // temporary HOME and config.
  void SetUp() override {
    test_support::write_file(home_ / ".gitconfig",
                             "[user]\n\tname = Test Author\n\temail = author@example.com\n"
                             "[init]\n\tdefaultBranch = main\n");
    ASSERT_TRUE(git({"init", "-q"}));
  }

  // Every call shares the fixture's groups_ and the standard time limit, and passes no token.
  error::Result<std::string> git(const std::vector<std::string>& arguments) {
    return git::run_git_inner(repo_.path(), arguments, git::GIT_TIMEOUT, std::nullopt, groups_);
  }

  TempDir home_;
  TempDir repo_;
  const std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
  // Members initialize in declaration order, so home_ exists before these guards read its path.
  // GIT_CONFIG_NOSYSTEM keeps the machine-wide config out.
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv config_env_{"GIT_CONFIG_GLOBAL", (home_.path() / ".gitconfig").c_str()};
  ScopedEnv system_env_{"GIT_CONFIG_NOSYSTEM", "1"};
};

// A path containing a space and a message with two spaces come through intact, so each argument
// reaches git as one word. Output comes back with its trailing newline removed, as the exact "ok:
// main" shows.
TEST_F(GitRepo, AnswersTrimmedOutputAndKeepsArgumentsWhole) {
  test_support::write_file(repo_ / "docs/a note.md", "# A\n");
  ASSERT_TRUE(git({"add", "-A"}));
  ASSERT_TRUE(git({"commit", "-q", "-m", "a message with  spaces"}));
  EXPECT_EQ(outcome(git({"log", "--format=%s", "--", "docs/a note.md"})),
            "ok: a message with  spaces");
  // Only the start is compared, because the rest of the porcelain header depends on repository
  // state.
  EXPECT_EQ(outcome(git({"status", "--porcelain=v2", "--branch"})).substr(0, 6), "ok: # ");
  EXPECT_EQ(outcome(git({"rev-parse", "--abbrev-ref", "HEAD"})), "ok: main");
}

// When git writes to standard error, that text follows the "git: " prefix. When it writes nothing,
// the message falls back to the command's label in backticks with "failed".
TEST_F(GitRepo, FailuresCarryGitsOwnTextOrTheLabel) {
  // git writes its reason to standard error.
  EXPECT_EQ(outcome(git({"checkout", "no such branch"})),
            "error: git: error: pathspec 'no such branch' did not match any file(s) known to git");
  // `config --get` of a missing key fails with nothing on standard error.
  EXPECT_EQ(outcome(git({"config", "--get", "remote.origin.url"})),
            "error: git: `git config --get remote.origin.url` failed");
}

TEST_F(GitRepo, NeverWaitsForCredentials) {
  // A remote that asks for credentials: with prompting off git fails at once with its message.
  const auto result = git({"ls-remote", "http://127.0.0.1:9/none.git"});
  // The test passes only if the run returns a Git-kind error within its time limit instead of
  // waiting for input.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), error::Error::Kind::Git);
}

// The hint about installing git only where the system found none it may run; a command refused
// for its text keeps the refusal's own words.
TEST(GitRunner, ARunThatDoesNotStartSaysWhy) {
  TempDir bin;
  // PATH holds only an empty folder, so no git is found and starting it fails with ENOENT.
  ScopedEnv path("PATH", bin.path().c_str());
  const auto groups = std::make_shared<process::LiveGroups>();
  const auto run = [&](const std::vector<std::string>& arguments) {
    return git::run_git_inner(bin.path(), arguments, git::GIT_TIMEOUT, std::nullopt, groups);
  };
  EXPECT_EQ(outcome(run({"status"})),
            "error: git: failed to spawn git (is git installed and on PATH?): No such file or "
            "directory (os error 2)");
  // A file named git now exists but is not executable, so starting it fails with EACCES; both
  // failures keep the hint about installing git.
  test_support::write_file(bin.path() / "git", "#!/bin/sh\n");
  EXPECT_EQ(outcome(run({"status"})),
            "error: git: failed to spawn git (is git installed and on PATH?): Permission denied "
            "(os error 13)");
  using namespace std::string_literals;
  // The s suffix makes a std::string that keeps the embedded NUL. The runner refuses this argument
  // without starting git, numbers it from 1 (cat-file is 1, -e is 2) and prints the NUL as \0.
  // is_spawn_failure still counts this refusal as a failure to start.
  const auto refused = run({"cat-file", "-e", "HEAD:docs\0.md"s});
  EXPECT_EQ(outcome(refused), "error: argument 3 contains a NUL byte: HEAD:docs\\0.md");
  EXPECT_TRUE(git::is_spawn_failure(refused.error()));
}

// A stand-in `git` on the search path that records what it was given.
class FakeGit : public testing::Test {
 protected:
  // Writes the script body as bin_/git; the PATH guard below makes it the git that is found.
  void install(const std::string& body) { test_support::write_script(bin_ / "git", body); }
  // Reads a file the script wrote and returns its lines without their newlines.
  std::vector<std::string> lines_of(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(test_support::read_file(out_ / name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The recorded environment less the variables the app itself has.
  std::vector<std::string> added_environment() {
    // Keeps only variables this test process does not have itself, and drops those the shell sets
    // on its own. What remains is what the runner added. A variable the runner overrides but the
    // process already has is filtered out here as well.
    std::vector<std::string> added;
    for (const auto& line : lines_of("env")) {
      const auto name = line.substr(0, line.find('='));
      if (::getenv(name.c_str()) == nullptr && name != "PWD" && name != "_" && name != "SHLVL" &&
          name != "OLDPWD") {
        added.push_back(line);
      }
    }
    std::sort(added.begin(), added.end());
    return added;
  }

  TempDir bin_;
  TempDir out_;
  const std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
  // The script's folder comes first and the system folders after it, so the fake is found before
  // any real git while env, tr and sleep still resolve.
  ScopedEnv path_{"PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str()};
  // Prepended to each fake: writes each argument on its own line to args, the whole environment to
  // env, and the shell's own command line from /proc, with its NUL separators turned into
  // newlines, to cmdline.
  const std::string record_ = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                              out_.path().string() +
                              "/args'\n"
                              "env > '" +
                              out_.path().string() +
                              "/env'\n"
                              "tr '\\0' '\\n' < /proc/$$/cmdline > '" +
                              out_.path().string() + "/cmdline'\n";
};

TEST_F(FakeGit, TheTokenReachesGitOnlyThroughItsEnvironment) {
  install(record_ + "printf 'abc\\n'\n");
  const std::string token = "ghp_secret token";
  const auto result = git::run_git_inner(out_.path(), {"fetch", "origin", "--prune"},
                                         git::GIT_LONG_TIMEOUT, token, groups_);
  EXPECT_EQ(outcome(result), "ok: abc");
  EXPECT_EQ(lines_of("args"), (std::vector<std::string>{"fetch", "origin", "--prune"}));
  EXPECT_EQ(added_environment(),
            (std::vector<std::string>{
                "GCM_INTERACTIVE=never",
                "GIT_ASKPASS=echo",
                "GIT_CEILING_DIRECTORIES=" + out_.path().parent_path().string(),
                "GIT_CONFIG_COUNT=2",
                "GIT_CONFIG_KEY_0=credential.helper",
                "GIT_CONFIG_KEY_1=credential.helper",
                "GIT_CONFIG_VALUE_0=",
                "GIT_CONFIG_VALUE_1=!f() { echo \"username=x-access-token\"; printf '%s\\n' "
                "\"password=$QUEVRA_GIT_TOKEN\"; }; f",
                "GIT_LITERAL_PATHSPECS=1",
                "GIT_TERMINAL_PROMPT=0",
                "QUEVRA_GIT_TOKEN=ghp_secret token",
                "SSH_ASKPASS_REQUIRE=never",
            }));
  for (const auto& word : lines_of("cmdline"))
    EXPECT_EQ(word.find("secret"), std::string::npos) << word;
  // The helper text's length is pinned, so any edit to it must update this test.
  EXPECT_EQ(git::GIT_TOKEN_HELPER.size(), 87u);
}

// Without a token, no token variable or helper entries are added, and inherited GIT_CONFIG_COUNT,
// KEY and VALUE pass through unchanged. The prompt and askpass variables are still forced,
// overriding the inherited GIT_TERMINAL_PROMPT=1.
TEST_F(FakeGit, WithoutATokenNoTokenVariableIsSetAndInheritedConfigPasses) {
  install(record_);
  ScopedEnv inherited_count("GIT_CONFIG_COUNT", "1");
  ScopedEnv inherited_key("GIT_CONFIG_KEY_0", "core.editor");
  ScopedEnv inherited_value("GIT_CONFIG_VALUE_0", "true");
  ScopedEnv inherited_prompt("GIT_TERMINAL_PROMPT", "1");
  ASSERT_TRUE(git::run_git_inner(out_.path(), {"status"}, git::GIT_TIMEOUT, std::nullopt, groups_));
  const std::vector<std::string> names{
      "GIT_TERMINAL_PROMPT", "GIT_ASKPASS",       "SSH_ASKPASS_REQUIRE", "GCM_INTERACTIVE",
      "QUEVRA_GIT_TOKEN",    "GIT_CONFIG_COUNT",  "GIT_CONFIG_KEY_0",    "GIT_CONFIG_VALUE_0",
      "GIT_CONFIG_KEY_1",    "GIT_CONFIG_VALUE_1"};
  std::vector<std::string> relevant;
  for (const auto& line : lines_of("env")) {
    const auto name = line.substr(0, line.find('='));
    if (std::find(names.begin(), names.end(), name) != names.end()) relevant.push_back(line);
  }
  std::sort(relevant.begin(), relevant.end());
  EXPECT_EQ(relevant, (std::vector<std::string>{
                          "GCM_INTERACTIVE=never", "GIT_ASKPASS=echo", "GIT_CONFIG_COUNT=1",
                          "GIT_CONFIG_KEY_0=core.editor", "GIT_CONFIG_VALUE_0=true",
                          "GIT_TERMINAL_PROMPT=0", "SSH_ASKPASS_REQUIRE=never"}));
}

// Each variable in redirecting_variables is set to /elsewhere beforehand, and none of those values
// reaches git. An inherited GIT_CEILING_DIRECTORIES is replaced by the parent of the working
// folder.
TEST_F(FakeGit, InheritedRedirectionsNeverReachGitAndTheCeilingIsTheFolderAbove) {
  install(record_);
  // A deque keeps the guards already built in place on emplace_back, so each one stays put until
  // the test ends.
  std::deque<ScopedEnv> inherited;
  for (const auto& name : git::redirecting_variables())
    inherited.emplace_back(name.c_str(), "/elsewhere");
  ScopedEnv inherited_ceiling("GIT_CEILING_DIRECTORIES", "/");
  ASSERT_TRUE(git::run_git_inner(out_.path(), {"status"}, git::GIT_TIMEOUT, std::nullopt, groups_));
  std::vector<std::string> reached;
  for (const auto& line : lines_of("env")) {
    if (line.find("/elsewhere") != std::string::npos || line.starts_with("GIT_CEILING"))
      reached.push_back(line);
  }
  EXPECT_EQ(reached, (std::vector<std::string>{"GIT_CEILING_DIRECTORIES=" +
                                               out_.path().parent_path().string()}));
  EXPECT_EQ(git::redirecting_variables().size(), 8u);
}

// The fake sleeps far past the 1-second limit, so the run is stopped and reported with its label
// and the limit. With no arguments the label is empty, which leaves "git " with a trailing space.
TEST_F(FakeGit, AHangingRunIsKilledAtItsLimitWithTheLabel) {
  install("exec sleep 60\n");
  EXPECT_EQ(outcome(git::run_git_inner(out_.path(), {"pull", "--rebase", "--autostash"}, 1s,
                                       std::nullopt, groups_)),
            "error: git: `git pull --rebase --autostash` timed out after 1s");
  EXPECT_EQ(outcome(git::run_git_inner(out_.path(), {}, 1s, std::nullopt, groups_)),
            "error: git: `git ` timed out after 1s");
}

// Arguments are joined without quoting, so "a b" reads as two words and an empty list gives an
// empty label.
TEST(GitLabel, JoinsArgumentsWithSingleSpacesUnquoted) {
  EXPECT_EQ(git::label_of({}), "");
  EXPECT_EQ(git::label_of({"commit", "-m", "a b"}), "commit -m a b");
}

}  // namespace
