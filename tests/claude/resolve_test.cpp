/*
 * Tests of finding an executable by name. resolve_executable first asks the user's login shell,
 * then falls back to fixed folders under HOME and to /usr/local/bin. login_shell decides which
 * shell is asked. The Resolve fixture gives each test a temporary HOME, a SHELL that prints
 * nothing, and a program name made unique by the process id. SystemFolderProgram puts a script in
 * /usr/local/bin for one test, so these tests need write access there.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "claude/claude.hpp"
#include "support/fs_env.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Turns a result into the found path or the text (not found), so a miss shows in the comparison
// message. A failed lookup also fails the test here.
std::string found(const error::Result<std::optional<std::string>>& result) {
  EXPECT_TRUE(result);  // the lookup never fails
  return result && *result ? **result : "(not found)";
}

// A program that exists only for one test, in one of the fixed system folders.
class SystemFolderProgram {
 public:
  explicit SystemFolderProgram(std::string name) : path_("/usr/local/bin/" + std::move(name)) {
    std::filesystem::create_directories(path_.parent_path());
    test_support::write_script(path_, "exit 0\n");
  }
  // Removing the file in the destructor means it goes even when an assertion ends the test early.
  ~SystemFolderProgram() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class Resolve : public testing::Test {
 protected:
  TempDir home_;
  TempDir bin_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv shell_env_{"SHELL", "/bin/false"};  // a login shell that finds nothing
  const std::string name_ = "quevra-lookup-" + std::to_string(::getpid());
  const std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
};

// The shell is run with -l, -c and a command -v query that names the program in single quotes.
// From its output, lines that are not absolute paths are skipped. The last absolute one, trimmed
// of spaces, wins, so /first/guess loses to the later line.
TEST_F(Resolve, TakesTheLastAbsoluteLineOfTheLoginShell) {
  const auto args = bin_ / "args";
  test_support::write_script(
      bin_ / "shell",
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() +
          "'\necho 'Welcome back!'\necho '/first/guess'\necho '  /opt/tools/bin/x  '\n"
          "echo 'alias ll=ls -l'\necho\n");
  ScopedEnv shell("SHELL", (bin_ / "shell").c_str());
  EXPECT_EQ(found(claude::resolve_executable("claude", groups_)), "/opt/tools/bin/x");
  // The fake shell records its arguments one per line, which pins the exact invocation.
  EXPECT_EQ(test_support::read_file(args), "-l\n-c\ncommand -v 'claude'\n");
}

// The three steps show the search order: .local/bin under HOME, then .claude/local, then
// /usr/local/bin.
TEST_F(Resolve, FallsBackToTheFixedFoldersInOrder) {
  SystemFolderProgram system_program(name_);
  EXPECT_EQ(found(claude::resolve_executable(name_, groups_)), system_program.path().string());

  // A folder of that name and a file without any execute bit are passed over.
  std::filesystem::create_directories(home_ / (".local/bin/" + name_));
  test_support::write_file(home_ / (".claude/local/" + name_), "#!/bin/sh\n");
  ::chmod((home_ / (".claude/local/" + name_)).c_str(), 0644);
  EXPECT_EQ(found(claude::resolve_executable(name_, groups_)), system_program.path().string());

  // Execute permission for others alone counts; links are followed.
  ::chmod((home_ / (".claude/local/" + name_)).c_str(), 0601);
  EXPECT_EQ(found(claude::resolve_executable(name_, groups_)),
            (home_ / (".claude/local/" + name_)).string());
  std::filesystem::remove(home_ / (".local/bin/" + name_));
  std::filesystem::create_symlink(system_program.path(), home_ / (".local/bin/" + name_));
  // The link's own path is returned, not the path it points to.
  EXPECT_EQ(found(claude::resolve_executable(name_, groups_)),
            (home_ / (".local/bin/" + name_)).string());
}

// With HOME unset, not even /usr/local/bin is tried, though the program is there.
TEST_F(Resolve, WithoutHomeNoFolderIsSearched) {
  SystemFolderProgram system_program(name_);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(found(claude::resolve_executable(name_, groups_)), "(not found)");
}

// The three shells are one printing a non-path line, a path that does not exist, and an empty
// SHELL. Each falls through to the folders.
TEST_F(Resolve, AShellThatPrintsNoPathOrCannotStartLeadsToTheFolders) {
  test_support::write_script(bin_ / "noise", "echo 'no such thing'\nexit 0\n");
  test_support::write_script(home_ / (".local/bin/" + name_), "exit 0\n");
  for (const std::string& shell :
       std::vector<std::string>{(bin_ / "noise").string(), (bin_ / "missing").string(), ""}) {
    ScopedEnv shell_env("SHELL", shell.c_str());
    EXPECT_EQ(found(claude::resolve_executable(name_, groups_)),
              (home_ / (".local/bin/" + name_)).string())
        << shell;
  }
}

// A relative home would give a relative answer, which names whatever file of that name the
// working folder of a later run has: a vault's.
TEST_F(Resolve, ARelativeHomeIsNoHome) {
  const auto working_folder = std::filesystem::current_path();
  std::filesystem::current_path(bin_.path());
  // The program exists at home/.local/bin relative to the new working folder, so only a relative
  // HOME could reach it.
  test_support::write_script(bin_ / "home" / (".local/bin/" + name_), "exit 0\n");
  {
    ScopedEnv relative_home("HOME", "home");
    EXPECT_EQ(found(claude::resolve_executable(name_, groups_)), "(not found)");
  }
  std::filesystem::current_path(working_folder);
}

// SHELL wins when it is set. Otherwise the account's shell from the password database is used, or
// /bin/sh when that field is empty.
TEST(LoginShell, IsShellElseTheAccountsShell) {
  {
    ScopedEnv shell("SHELL", "/usr/bin/fish");
    EXPECT_EQ(claude::login_shell(), "/usr/bin/fish");
  }
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string expected = account->pw_shell[0] != '\0' ? account->pw_shell : "/bin/sh";
  {
    ScopedEnv shell("SHELL", nullptr);
    EXPECT_EQ(claude::login_shell(), expected);
  }
  {
    ScopedEnv shell("SHELL", "/bin/\xff");  // not valid Unicode: treated as not set
    EXPECT_EQ(claude::login_shell(), expected);
  }
}

}  // namespace
