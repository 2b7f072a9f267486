#include "system_audio/capture.hpp"

#include <exception>

#include <fmt/core.h>

namespace system_audio::imp {

void IoProc::on_frames(const float* interleaved, std::size_t samples,
                       std::uint32_t channels) noexcept {
  const InputBuffer buffer{interleaved, samples * sizeof(float), channels};
  io_proc(state_, std::span<const InputBuffer>(&buffer, 1));
}

bool is_supported(const audio_platform::Platform* platform) {
  return platform != nullptr && platform->connected();
}

namespace {

using error::Error;

error::Result<audio_platform::OutputDevice> default_output_device(
    audio_platform::Platform& platform) {
  auto device = platform.default_output();
  if (!device) {
    return Error::failed(
        fmt::format("failed to read the sound server's default output: {}", device.error().text()));
  }
  if (!device->has_value()) return Error::failed("no default system output device");
  if ((*device)->monitor_source.empty()) {
    return Error::failed("default output device has no monitor source");
  }
  return std::move(**device);
}

Error record_failure(const Error& error) {
  return Error::failed(fmt::format("failed to record the system output: {}", error.text()));
}

error::Result<void> check_format(const audio_platform::StreamFormat& format) {
  if ((format.format_flags & audio_platform::kFormatIsFloat) == 0 ||
      format.bits_per_channel != 32) {
    return Error::failed(fmt::format("unsupported tap format: bits={} flags={}",
                                     format.bits_per_channel, format.format_flags));
  }
  if (!(format.sample_rate > 0)) return Error::failed("tap reported an invalid sample rate");
  return error::ok();
}

// Frames per callback that the buffers are sized for at start: the server is asked for
// fragments of about 10 ms, and early callbacks may carry a few of them.
constexpr double kWarmUpSeconds = 0.1;

}  // namespace

error::Result<std::unique_ptr<Capture>> start(audio_platform::Platform* platform,
                                              ChunkDelivery::Send send) {
  if (!is_supported(platform)) {
    return Error::failed("system audio capture requires a PulseAudio-compatible sound server");
  }
  const auto device = TRY(default_output_device(*platform));
  auto recording = platform->record_monitor(device);
  if (!recording) return record_failure(recording.error());
  const auto& format = (*recording)->format();
  TRY(check_format(format));

  std::unique_ptr<ChunkDelivery> delivery;
  try {
    delivery = std::make_unique<ChunkDelivery>(std::move(send));
  } catch (const std::exception& failure) {
    recording->reset();
    return record_failure(Error::failed(failure.what()));
  }
  auto io = std::make_unique<IoState>(format.sample_rate, *delivery);
  io->warm_up(static_cast<std::size_t>(format.sample_rate * kWarmUpSeconds));
  auto proc = std::make_unique<IoProc>(*io);
  if (auto started = (*recording)->start(*proc); !started) {
    // The recording goes first, then what it fed.
    recording->reset();
    return record_failure(started.error());
  }
  return std::make_unique<Capture>(std::move(delivery), std::move(io), std::move(proc),
                                   std::move(*recording));
}

}  // namespace system_audio::imp
