/*
 * Runs open_terminal_with_claude against scripted terminal programs placed on a PATH that holds
 * nothing else, with TMPDIR pointed at a fresh folder. Each scripted program records its arguments
 * and a copy of the script it was handed, then writes its pid and sleeps. started_with waits for
 * that pid, kills the process and returns the recorded arguments. The tests cover the written
 * script and its permissions, the order in which emulators are tried, a spawn failure that stops
 * the search, and the refusal of an unsafe scripts folder under TMPDIR.
 */
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "claude/claude.hpp"
#include "support/fs_env.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;

// Stand-in terminal emulators on PATH: each records its arguments and the script it was given,
// then keeps running like a terminal window does.
class Terminal : public testing::Test {
 protected:
  // The script path is taken from the last argument. cat, mv and sleep need absolute paths because
  // PATH holds only bin_. The pid goes to pid.tmp first and is renamed only after args and script
  // are written, so once the pid file appears both records are complete.
  void install(const std::string& program) {
    test_support::write_script(
        bin_ / program, "echo $$ > '" + (out_ / "pid").string() +
                            ".tmp'\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            (out_ / "args").string() +
                            "'\nfor a in \"$@\"; do last=\"$a\"; done\n/bin/cat \"$last\" > '" +
                            (out_ / "script").string() + "'\n/bin/mv '" + (out_ / "pid").string() +
                            ".tmp' '" + (out_ / "pid").string() + "'\nexec /bin/sleep 30\n");
  }

  // Waits for the stand-in to have recorded everything, then ends it.
  std::string started_with() {
    // Polls for up to ten seconds. If the pid never appears, an empty pid text skips the kill and
    // whatever args holds is returned.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(out_ / "pid") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    const std::string pid = test_support::read_file(out_ / "pid");
    // SIGKILL ends the sleeping program so it does not outlive the test.
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    return test_support::read_file(out_ / "args");
  }

  // Exactly one script is expected in TMPDIR/quevra-claude. An empty path comes back when there is
  // none, so callers fail on content rather than on an empty vector.
  std::filesystem::path only_script() {
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_ / "quevra-claude")) {
      scripts.push_back(entry.path());
    }
    EXPECT_EQ(scripts.size(), 1u);
    return scripts.empty() ? std::filesystem::path() : scripts.front();
  }

  error::Result<void> open() {
    return claude::open_terminal_with_claude("/opt/claude/bin/claude", "/data/vaults/notes",
                                             {"/data/vaults/a", "/data/vaults/b c"}, "it's");
  }

  TempDir bin_;
  TempDir out_;
  TempDir tmp_;
  // Declared after the TempDirs, so the folders exist before PATH and TMPDIR point at them, and
  // both variables are restored before the folders are removed.
  ScopedEnv path_{"PATH", bin_.path().c_str()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
};

TEST_F(Terminal, WritesTheScriptAndStartsTheTerminalOnIt) {
  install("x-terminal-emulator");
  install("xterm");  // not used while x-terminal-emulator exists
  ASSERT_TRUE(open());
  const std::string args = started_with();
  const auto script = only_script();
  // The emulator receives -e and the script path as its only two arguments.
  EXPECT_EQ(args, "-e\n" + script.string() + "\n");
  EXPECT_TRUE(
      std::regex_match(script.filename().string(), std::regex("open-vault-[0-9]+\\.command")));
  const std::string expected =
      "#!/bin/sh\ncd '/data/vaults/notes' || exit 1\nexec '/opt/claude/bin/claude' --add-dir "
      "'/data/vaults/a' --add-dir '/data/vaults/b c' 'it'\\''s'\n";
  EXPECT_EQ(test_support::read_file(script), expected);
  EXPECT_EQ(test_support::read_file(out_ / "script"), expected);
  struct stat info;
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  // The mode is read, write and execute for the owner only, with no set-id or sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(Terminal, FallsBackOnlyWhenTheEmulatorDoesNotExist) {
  // Installs accumulate across iterations, and each run must pick the program just added. That
  // means later entries outrank earlier ones, matching the error message's order, and
  // xdg-terminal-exec gets no flag before the script.
  for (const auto& [program, flag] :
       std::vector<std::pair<std::string, std::string>>{{"xterm", "-e\n"},
                                                        {"konsole", "-e\n"},
                                                        {"gnome-terminal", "--\n"},
                                                        {"xdg-terminal-exec", ""}}) {
    install(program);
    // Removing the previous run's pid makes started_with wait for this run's program.
    std::filesystem::remove(out_ / "pid");
    ASSERT_TRUE(open());
    const std::string args = started_with();
    EXPECT_EQ(args.substr(0, flag.size()), flag) << program;
    EXPECT_NE(args.find("quevra-claude/open-vault-"), std::string::npos) << program;
  }
}

TEST_F(Terminal, AnEmulatorThatCannotStartIsTheAnswer) {
  const auto none = open();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            error::Error::failed(
                "no terminal emulator found: the claude tool opens in x-terminal-emulator, "
                "xdg-terminal-exec, gnome-terminal, konsole or xterm from the PATH; install one of "
                "them (for example the Debian package xterm) and try again"));
  // An x-terminal-emulator that exists but cannot be executed is reported as its spawn error.
  // xterm is never tried, which the missing args file confirms.
  install("xterm");
  test_support::write_file(bin_ / "x-terminal-emulator", "not a program");
  ::chmod((bin_ / "x-terminal-emulator").c_str(), 0644);
  const auto refused = open();
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      error::Error::failed("failed to spawn x-terminal-emulator: Permission denied (os error 13)"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "args"));
}

TEST_F(Terminal, RefusesAScriptsFolderThatOthersCouldChange) {
  install("x-terminal-emulator");
  TempDir elsewhere;
  // A symlink, a folder writable by others (0777) and a plain file at the scripts folder's path
  // must each be refused.
  std::filesystem::create_directory_symlink(elsewhere.path(), tmp_ / "quevra-claude");
  const auto linked = open();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(),
            "refusing the temporary folder " + (tmp_ / "quevra-claude").string() +
                ": it must be a directory owned by this user and not writable by others");
  std::filesystem::remove(tmp_ / "quevra-claude");
  std::filesystem::create_directory(tmp_ / "quevra-claude");
  ::chmod((tmp_ / "quevra-claude").c_str(), 0777);
  EXPECT_FALSE(open());
  test_support::write_file(tmp_ / "quevra-claude" / "x", "");
  std::filesystem::remove_all(tmp_ / "quevra-claude");
  test_support::write_file(tmp_ / "quevra-claude", "a file");
  EXPECT_FALSE(open());
  // None of the refused attempts started an emulator.
  EXPECT_FALSE(std::filesystem::exists(out_ / "args"));
}

}  // namespace
