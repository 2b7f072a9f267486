/*
 * Tests the two opener calls, open_with_default_application and open_and_check, by putting a shell
 * script named xdg-open in a fresh temporary folder at the front of PATH. SetUp makes the folder
 * and prepends it, TearDown puts PATH back and deletes the folder, and install writes the script
 * body each test wants. The recording scripts write to a .tmp name and then rename it, so
 * wait_for, which polls for the final name, never reads a half-written file. The tests check that
 * the opener does not wait, how exit statuses and signals become error text, that a lingering
 * xdg-open is reaped, and that a missing program is a failure.
 */
#include "opener/opener.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Puts a stand-in `xdg-open` first on the search path for one test, written by `install`.
class StandInOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array and
    // afterwards holds the folder's real name.
    char pattern[] = "/tmp/quevra-opener-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void install(const std::string& body) {
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    // owner_all gives the owner read, write and execute, which the shebang line needs for the
    // script to be run as a program.
    fs::permissions(script, fs::perms::owner_all);
  }
  // A stand-in that records its arguments and its open descriptors, then lingers, so the test sees
  // that the opener did not wait for it.
  void install_recorder() {
    std::ostringstream body;
    // $$ is the script's own shell, so these readlink calls show where its standard input, output
    // and error point.
    body << "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
         << "$(readlink /proc/$$/fd/2)\"\n"
         << "echo \"$fds\" > '" << (dir_ / "fds").string() << ".tmp'\n"
         << "printf '%s' \"$*\" > '" << (dir_ / "args").string() << ".tmp'\n"
         << "mv '" << (dir_ / "fds").string() << ".tmp' '" << (dir_ / "fds").string() << "'\n"
         << "mv '" << (dir_ / "args").string() << ".tmp' '" << (dir_ / "args").string() << "'\n"
         << "sleep 5\n";
    // The closing sleep 5 outlasts the 4 second bound in the first test, so a quick return proves
    // the opener did not wait for the script.
    install(body.str());
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Polls at most 500 times, 10 ms apart, about 5 seconds. If the file never appears the stream
  // fails to open and an empty string comes back, so the caller's comparison fails instead of
  // hanging.
  std::string wait_for(const std::string& name) {
    for (int i = 0; i < 500 && !fs::exists(dir_ / name); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string saved_path_;
};

TEST_F(StandInOpener, StartsXdgOpenDetachedWithNullStreams) {
  install_recorder();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(opener::open_with_default_application("/tmp/some file.pdf"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // printf '%s' writes the joined arguments with no trailing newline, so the comparison is exact.
  EXPECT_EQ(wait_for("args"), "/tmp/some file.pdf");
  EXPECT_EQ(wait_for("fds"), "/dev/null /dev/null /dev/null\n");
}

TEST_F(StandInOpener, ACheckedOpenStartsXdgOpenAsTheDetachedOneDoes) {
  install_recorder();
  // The 100 ms window ends long before the script's 5 second sleep, so the check returns while
  // xdg-open still runs and counts that as opened.
  ASSERT_TRUE(opener::open_and_check("/tmp/some file.pdf", std::chrono::milliseconds(100)));
  EXPECT_EQ(wait_for("args"), "/tmp/some file.pdf");
  EXPECT_EQ(wait_for("fds"), "/dev/null /dev/null /dev/null\n");
}

// xdg-open ends at once with its status when it hands the path on or finds no way to open it.
TEST_F(StandInOpener, ACheckedOpenSaysWhyTheDesktopCouldNotOpenThePath) {
  const struct {
    std::string exit;
    std::string error;  // empty: opened
  } cases[] = {
      {"exit 0", ""},
      {"exit 1",
       "the desktop did not understand the request to open /tmp/a b (xdg-open exited "
       "with status 1)"},
      {"exit 2", "the desktop could not find /tmp/a b (xdg-open exited with status 2)"},
      {"exit 3", "the desktop has no application to open /tmp/a b (xdg-open exited with status 3)"},
      {"exit 4",
       "the desktop's application failed to open /tmp/a b (xdg-open exited with status 4)"},
      {"exit 9", "the desktop could not open /tmp/a b (xdg-open exited with status 9)"},
      {"kill -TERM $$", "the desktop could not open /tmp/a b (xdg-open was ended by signal 15)"},
  };
  for (const auto& c : cases) {
    // The same script file is overwritten for each case; open_and_check runs here with its default
    // wait.
    install(c.exit + "\n");
    const auto opened = opener::open_and_check("/tmp/a b");
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.exit << ": " << opened.error().display();
    } else {
      ASSERT_FALSE(opened) << c.exit;
      // Every failing case has the same kind, Failed; only the text tells the statuses and the
      // signal apart.
      EXPECT_EQ(opened.error().kind(), error::Error::Kind::Failed);
      EXPECT_EQ(opened.error().text(), c.error);
    }
  }
}

// Where xdg-open runs the application itself it lasts as long as the application: after the wait
// it counts as opened, and it is reaped once it ends rather than left a zombie.
TEST_F(StandInOpener, ACheckedOpenOfAnOpenerThatKeepsRunningSucceedsAndReapsItLater) {
  // The script writes its pid, sleeps 1 second and exits 3. Status 3 would be an error if the
  // opener waited for it, so success within 900 ms shows that the 200 ms window decided the
  // result.
  install("echo $$ > '" + (dir_ / "pid.tmp").string() + "'\nmv '" + (dir_ / "pid.tmp").string() +
          "' '" + (dir_ / "pid").string() + "'\nsleep 1\nexit 3\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(opener::open_and_check("/tmp/x.pdf", std::chrono::milliseconds(200)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  const auto pid = wait_for("pid");
  // The pid file ends with a newline, which is cut off before the /proc path is built. A zombie
  // keeps its /proc entry, so the entry vanishing means the process was reaped.
  const auto proc = fs::path("/proc") / pid.substr(0, pid.find('\n'));
  for (int i = 0; i < 1000 && fs::exists(proc); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(proc)) << "xdg-open was not reaped";
}

TEST(Opener, AMissingProgramIsAFailure) {
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  const auto opened = opener::open_with_default_application("/tmp/x.pdf");
  const auto checked = opener::open_and_check("/tmp/x.pdf");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), error::Error::Kind::Failed);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), error::Error::Kind::Failed);
}

}  // namespace
