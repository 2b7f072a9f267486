#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child.hpp"

namespace test_support {

// The test's own folders: a fresh HOME and XDG_RUNTIME_DIR in the process environment, so that
// the server and every client of the test meet at the same socket and nobody else's.
class AudioHome {
 public:
  AudioHome() {
    char pattern[] = "/tmp/quevra-audio-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
  }
  ~AudioHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A real PulseAudio server, a child of the test: a float stereo output "spk" (the default
// sink) and a microphone "vmic" (the default source) fed by the null sink "micfeed". A silent
// stream keeps "spk" running, since an idle null sink is slow to deliver its first data.
class PulseServer {
 public:
  explicit PulseServer(const AudioHome& home) : log_((home.root() / "pulse.log").string()) {
    // Running as root (CI) only draws a warning; the user's own server is never touched
    // because HOME and XDG_RUNTIME_DIR are the test's.
    server_ = Child({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                     "--disable-shm=yes", "-L", "module-native-protocol-unix", "-L",
                     "module-null-sink sink_name=spk format=float32le rate=48000 channels=2", "-L",
                     "module-null-sink sink_name=micfeed rate=48000 channels=1", "-L",
                     "module-remap-source master=micfeed.monitor source_name=vmic"},
                    log_);
    ready_ = eventually([] { return run({"pactl", "info"}) == 0; });
    if (!ready_) return;
    run({"pactl", "set-default-sink", "spk"});
    run({"pactl", "set-default-source", "vmic"});
    keep_alive_ =
        Child({"pacat", "--playback", "--device=spk", "--raw", "--format=float32le", "--rate=48000",
               "--channels=2", "--latency-msec=20", "--client-name=keep-alive", "/dev/zero"});
  }
  ~PulseServer() { stop(); }

  bool ready() const { return ready_; }
  const std::string& log() const { return log_; }

  void stop() {
    keep_alive_.stop();
    server_.stop();
  }

 private:
  std::string log_;
  Child server_;
  Child keep_alive_;
  bool ready_ = false;
};

}  // namespace test_support
