/*
 * Stands in for the audio platform in tests: each query returns a public field the test has set,
 * and record_monitor hands out a recording that tracks its calls and lifetime in the platform. The
 * recording holds the platform by reference, so the platform must outlive it. Its start stores the
 * sink pointer so the test can push frames into it. Its destructor clears that pointer, decrements
 * recordings_open and logs "stop". A set record_error or start_error makes that step fail, but
 * only after the step has been logged.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_platform/platform.hpp"

namespace test_support {

// A scripted audio platform: each answer is a field the test sets; the recording hands the
// test the frame sink it was started with, so the test plays the audio thread.
class FakePlatform final : public audio_platform::Platform {
 public:
  using Clients = error::Result<std::vector<audio_platform::ClientIdentity>>;
  using Output = error::Result<std::optional<audio_platform::OutputDevice>>;

  // Atomic, so connected() can be read from another thread while the test changes it.
  std::atomic<bool> is_connected{true};
  Clients clients = std::vector<audio_platform::ClientIdentity>{};
  Output output = std::optional<audio_platform::OutputDevice>(
      audio_platform::OutputDevice{"spk", "spk.monitor", 48000, 2});
  audio_platform::StreamFormat format{48000, 2, 32, audio_platform::kFormatIsFloat};
  std::optional<error::Error> record_error;
  std::optional<error::Error> start_error;

  // What happened, in order: "record", "start", "stop".
  std::vector<std::string> log;
  audio_platform::FrameSink* sink = nullptr;
  int recordings_open = 0;

  bool connected() const override { return is_connected.load(); }
  Clients recording_clients() override { return clients; }
  Output default_output() override { return output; }

  error::Result<std::unique_ptr<audio_platform::Recording>> record_monitor(
      const audio_platform::OutputDevice& device) override {
    log.push_back("record " + device.monitor_source);
    // The "record" entry is logged before the error check, so a failing call still shows in log.
    if (record_error) return *record_error;
    return std::unique_ptr<audio_platform::Recording>(std::make_unique<FakeRecording>(*this));
  }

 private:
  class FakeRecording final : public audio_platform::Recording {
   public:
    explicit FakeRecording(FakePlatform& platform) : platform_(platform) {
      ++platform_.recordings_open;
    }
    ~FakeRecording() override {
      // The stored sink is only valid between start and destruction, so it is cleared before the
      // recording goes away.
      platform_.sink = nullptr;
      --platform_.recordings_open;
      platform_.log.push_back("stop");
    }
    const audio_platform::StreamFormat& format() const override { return platform_.format; }
    error::Result<void> start(audio_platform::FrameSink& sink) override {
      platform_.log.push_back("start");
      if (platform_.start_error) return *platform_.start_error;
      platform_.sink = &sink;
      return error::ok();
    }

   private:
    FakePlatform& platform_;
  };
};

}  // namespace test_support
