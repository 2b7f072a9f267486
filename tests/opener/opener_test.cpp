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

// Puts a stand-in `xdg-open` first on the search path for one test: it records its arguments
// and its open descriptors, then lingers, so the test sees that the opener did not wait for it.
class StandInOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quevra-opener-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
                          << "$(readlink /proc/$$/fd/2)\"\n"
                          << "echo \"$fds\" > '" << (dir_ / "fds").string() << ".tmp'\n"
                          << "printf '%s' \"$*\" > '" << (dir_ / "args").string() << ".tmp'\n"
                          << "mv '" << (dir_ / "fds").string() << ".tmp' '"
                          << (dir_ / "fds").string() << "'\n"
                          << "mv '" << (dir_ / "args").string() << ".tmp' '"
                          << (dir_ / "args").string() << "'\n"
                          << "sleep 5\n";
    fs::permissions(script, fs::perms::owner_all);
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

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
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(opener::open_with_default_application("/tmp/some file.pdf"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(wait_for("args"), "/tmp/some file.pdf");
  EXPECT_EQ(wait_for("fds"), "/dev/null /dev/null /dev/null\n");
}

TEST(Opener, AMissingProgramIsAFailure) {
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  const auto opened = opener::open_with_default_application("/tmp/x.pdf");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), error::Error::Kind::Failed);
}

}  // namespace
