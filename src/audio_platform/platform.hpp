#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

// The small layer between meeting detection / system-audio capture and the sound server. One
// backend speaks to PulseAudio (or PipeWire's pulse server); tests use a fake one.
namespace audio_platform {

// The client behind one stream that records from a real input. Empty fields were not reported.
struct ClientIdentity {
  std::string application_id;    // application.id, e.g. a Flatpak id
  std::string process_binary;    // application.process.binary
  std::string application_name;  // application.name

  friend bool operator==(const ClientIdentity&, const ClientIdentity&) = default;
};

// The default output and what recording its monitor needs.
struct OutputDevice {
  std::string name;
  std::string monitor_source;  // empty when the device has none
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
};

// Bits of StreamFormat::format_flags, numbered like the classic audio stream description.
inline constexpr std::uint32_t kFormatIsFloat = 1u << 0;
inline constexpr std::uint32_t kFormatIsBigEndian = 1u << 1;
inline constexpr std::uint32_t kFormatIsSignedInteger = 1u << 2;

// The format the server delivers a recording in.
struct StreamFormat {
  double sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits_per_channel = 0;
  std::uint32_t format_flags = 0;
};

// Receives a recording's audio on the platform's audio thread. It must not lock, block or
// allocate.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `samples` interleaved values of `channels` channels, 32-bit float.
  virtual void on_frames(const float* interleaved, std::size_t samples,
                         std::uint32_t channels) noexcept = 0;
};

// A recording stream, opened paused. Destroying it stops it; once the destructor has returned
// no further frames arrive.
class Recording {
 public:
  virtual ~Recording() = default;
  virtual const StreamFormat& format() const = 0;
  // Starts delivering frames to `sink`, which must outlive the recording.
  virtual error::Result<void> start(FrameSink& sink) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Whether a sound server is connected right now; never waits.
  virtual bool connected() const = 0;

  // The clients of the streams that record from a real input source (not a monitor), that
  // belong to a client and are not paused, in the server's order. A failure carries the
  // server's error text.
  virtual error::Result<std::vector<ClientIdentity>> recording_clients() = 0;

  // The default output device, or none when the server has no default output. A failure
  // carries the server's error text.
  virtual error::Result<std::optional<OutputDevice>> default_output() = 0;

  // Opens a paused recording of `device`'s monitor in 32-bit float at the device's own rate and
  // channel count. A failure carries the server's error text.
  virtual error::Result<std::unique_ptr<Recording>> record_monitor(const OutputDevice& device) = 0;
};

}  // namespace audio_platform
