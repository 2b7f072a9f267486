/*
 * Implements the audio Platform over libpulse's threaded main loop. One PulsePlatform owns the
 * loop and one context; it connects without starting a server, and when connecting fails or the
 * context dies it arms a one-second timer that discards the context and connects again. Queries
 * lock the loop and issue libpulse operations whose callbacks fill a query struct on the caller's
 * stack and signal the loop. The caller then blocks in wait until each operation ends.
 * record_monitor opens a paused record stream on a monitor source, and the PulseRecording it
 * returns shares ownership of the platform so the loop outlives it. After start, the read callback
 * passes each fragment to the sink on the loop thread.
 */
#include "audio_platform/pulse.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio_platform/pulse_handles.hpp"

namespace audio_platform {

namespace {

using error::Error;
using pulse::ContextHandle;
using pulse::LoopHandle;
using pulse::LoopLock;
using pulse::OperationHandle;
using pulse::ProplistHandle;
using pulse::StreamHandle;

// How long to wait before trying again to reach a server that is not there (yet).
constexpr pa_usec_t kReconnectDelay = 1 * PA_USEC_PER_SEC;
// The size of the recording's fragments: small, so chunks reach the page promptly.
constexpr pa_usec_t kFragment = 10 * PA_USEC_PER_MSEC;

// A missing list and a missing key both give an empty string, which ClientIdentity treats as not
// reported.
std::string proplist_text(const pa_proplist* list, const char* key) {
  if (list == nullptr) return {};
  const char* value = pa_proplist_gets(list, key);
  return value == nullptr ? std::string() : std::string(value);
}

// bits_per_channel comes from the sample size, so FLOAT32LE (4 bytes) gives 32, and so does
// S24_32LE, which is flagged as a signed integer. Formats not listed, such as PA_SAMPLE_U8, get no
// flags.
StreamFormat describe(const pa_sample_spec& spec) {
  StreamFormat format;
  format.sample_rate = spec.rate;
  format.channels = spec.channels;
  format.bits_per_channel = static_cast<std::uint32_t>(pa_sample_size_of_format(spec.format) * 8);
  switch (spec.format) {
    case PA_SAMPLE_FLOAT32LE:
      format.format_flags = kFormatIsFloat;
      break;
    case PA_SAMPLE_FLOAT32BE:
      format.format_flags = kFormatIsFloat | kFormatIsBigEndian;
      break;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24_32LE:
      format.format_flags = kFormatIsSignedInteger;
      break;
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32BE:
      format.format_flags = kFormatIsSignedInteger | kFormatIsBigEndian;
      break;
    default:
      format.format_flags = 0;
      break;
  }
  return format;
}

class PulsePlatform;

// A monitor recording. It keeps the platform (and so the main loop) alive while it exists.
class PulseRecording final : public Recording {
 public:
  PulseRecording(std::shared_ptr<PulsePlatform> platform, StreamHandle stream, StreamFormat format);
  ~PulseRecording() override;

  const StreamFormat& format() const override { return format_; }
  error::Result<void> start(FrameSink& sink) override;

  // A static trampoline with `this` as userdata. The byte count is ignored because read_available
  // asks the stream for its readable size itself.
  static void on_readable(pa_stream* stream, std::size_t, void* self);

 private:
  void read_available(pa_stream* stream) noexcept;

  std::shared_ptr<PulsePlatform> platform_;
  StreamHandle stream_;
  StreamFormat format_;
  // Atomic because start stores it under the loop lock on the caller's thread, while
  // read_available loads it on the loop thread. It stays null until start, so earlier fragments
  // are dropped.
  std::atomic<FrameSink*> sink_{nullptr};
  // For the rare fragment whose data is not aligned for floats; sized at open.
  std::vector<float> aligned_;
};

// enable_shared_from_this lets record_monitor give each recording a shared owner. That only works
// for instances made by create, which is why the constructor is private.
class PulsePlatform final : public Platform, public std::enable_shared_from_this<PulsePlatform> {
 public:
  static std::shared_ptr<PulsePlatform> create();
  ~PulsePlatform() override;

  // Reads only the atomic and takes no lock. The flag is set from on_context_state, so it follows
  // the context state as that callback reports it.
  bool connected() const override { return connected_.load(std::memory_order_acquire); }
  error::Result<std::vector<ClientIdentity>> recording_clients() override;
  error::Result<std::optional<OutputDevice>> default_output() override;
  error::Result<std::unique_ptr<Recording>> record_monitor(const OutputDevice& device) override;

  pa_threaded_mainloop* loop() const { return loop_.get(); }
  // Waits, with the loop locked, until `operation` has finished; false when it did not
  // complete (the connection went away).
  bool wait(pa_operation* operation);
  // The server's text for the connection's last failure.
  Error last_error() const;

 private:
  explicit PulsePlatform(LoopHandle loop) : loop_(std::move(loop)) {}

  bool ready() const;
  void connect();
  void schedule_reconnect();
  static void on_context_state(pa_context* context, void* self);
  static void on_reconnect_due(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                               void* self);

  LoopHandle loop_;
  // The fields below are used with the loop locked or on the loop's thread.
  ContextHandle context_;
  // The pending retry timer. While it is non-null, schedule_reconnect arms no second one.
  pa_time_event* reconnect_ = nullptr;
  // Starts as connection refused so that last_error has a meaningful text before any attempt has
  // failed.
  int last_errno_ = PA_ERR_CONNECTIONREFUSED;
  std::atomic<bool> connected_{false};
};

// Null when the loop cannot be created or started. The lock is taken before connect because the
// loop thread is already running and connect touches the context.
std::shared_ptr<PulsePlatform> PulsePlatform::create() {
  LoopHandle loop(pa_threaded_mainloop_new());
  if (!loop) return nullptr;
  pa_threaded_mainloop_set_name(loop.get(), "quevra-pulse");
  std::shared_ptr<PulsePlatform> platform(new PulsePlatform(std::move(loop)));
  if (pa_threaded_mainloop_start(platform->loop()) < 0) return nullptr;
  LoopLock lock(platform->loop());
  platform->connect();
  return platform;
}

// The timer and context are freed under the lock, so no loop callback sees them half torn down.
// The lock is released before loop_.reset because the loop's deleter stops the loop thread, which
// must not happen while holding its lock.
PulsePlatform::~PulsePlatform() {
  {
    LoopLock lock(loop());
    if (reconnect_ != nullptr) {
      pa_threaded_mainloop_get_api(loop())->time_free(reconnect_);
      reconnect_ = nullptr;
    }
    context_.reset();
  }
  loop_.reset();
}

// Checks the live context state under the lock, rather than the connected_ flag that other threads
// read.
bool PulsePlatform::ready() const {
  return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

// Runs with the loop locked or on the loop thread. A failure to create the context and a failure
// to start connecting both end in the retry timer.
void PulsePlatform::connect() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop());
  ProplistHandle props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Quevra");
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "com.quevra.desktop");
  context_.reset(pa_context_new_with_proplist(api, "Quevra", props.get()));
  if (!context_) {
    last_errno_ = PA_ERR_INTERNAL;
    schedule_reconnect();
    return;
  }
  pa_context_set_state_callback(context_.get(), &PulsePlatform::on_context_state, this);
  // The app never starts a sound server of its own.
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    last_errno_ = pa_context_errno(context_.get());
    schedule_reconnect();
  }
}

// With a context, the timer uses the context's monotonic helper. Without one (its creation
// failed), it falls back to the loop's wall-clock timer. In both cases the retry comes one second
// from now.
void PulsePlatform::schedule_reconnect() {
  if (reconnect_ != nullptr) return;
  if (context_) {
    // On the monotonic clock, so that a change of the wall clock cannot hold the retry back.
    reconnect_ = pa_context_rttime_new(context_.get(), pa_rtclock_now() + kReconnectDelay,
                                       &PulsePlatform::on_reconnect_due, this);
    return;
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop());
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, kReconnectDelay);
  reconnect_ = api->time_new(api, &when, &PulsePlatform::on_reconnect_due, this);
}

// Runs on the loop thread. The intermediate connecting states fall through to default. The final
// signal wakes every thread in pa_threaded_mainloop_wait, so a wait in progress re-checks its
// operation after a disconnect.
void PulsePlatform::on_context_state(pa_context* context, void* self) {
  auto* platform = static_cast<PulsePlatform*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      platform->connected_.store(true, std::memory_order_release);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      platform->connected_.store(false, std::memory_order_release);
      platform->last_errno_ = pa_context_errno(context);
      // The dead context is replaced from the timer, outside its own callback.
      platform->schedule_reconnect();
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(platform->loop(), 0);
}

// reconnect_ is cleared before connect, so that a failing connect can arm a new timer. Resetting
// the context runs its deleter, which detaches the state callback before disconnecting.
void PulsePlatform::on_reconnect_due(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                     void* self) {
  auto* platform = static_cast<PulsePlatform*>(self);
  api->time_free(event);
  platform->reconnect_ = nullptr;
  platform->context_.reset();
  platform->connect();
}

// Takes ownership so the operation's reference is released on every path. A null operation (it
// could not be issued) counts as not completed. Each wake-up re-checks the state, and a cancelled
// operation, such as one cut off when the context dies, returns false.
bool PulsePlatform::wait(pa_operation* raw) {
  OperationHandle operation(raw);
  if (!operation) return false;
  while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(loop());
  }
  return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

// Prefers the live context's nonzero errno, then the stored one. PA_OK is remapped to connection
// refused so that a failure never carries a success text.
Error PulsePlatform::last_error() const {
  const int code = context_ && pa_context_errno(context_.get()) != PA_OK
                       ? pa_context_errno(context_.get())
                       : last_errno_;
  return Error::failed(pa_strerror(code == PA_OK ? PA_ERR_CONNECTIONREFUSED : code));
}

// The answers of the three lists one poll needs.
struct RecordingQuery {
  // One unpaused, client-owned recording stream: the index of its client and of its source.
  struct Output {
    std::uint32_t client;
    std::uint32_t source;
  };
  pa_threaded_mainloop* loop = nullptr;
  std::vector<Output> outputs;
  std::unordered_map<std::uint32_t, bool> source_is_monitor;
  std::unordered_map<std::uint32_t, ClientIdentity> clients;
  bool failed = false;

  // eol 0 means more entries follow, a positive value ends the list and a negative one means
  // failure. Any end signals the loop. All three lists share this struct, so a failure in any of
  // them sets failed.
  void finish(int eol) {
    if (eol < 0) failed = true;
    if (eol != 0) pa_threaded_mainloop_signal(loop, 0);
  }
};

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto* query = static_cast<RecordingQuery*>(data);
  if (eol != 0 || info == nullptr) return query->finish(eol);
  // Drops streams with no owning client and paused (corked) ones, as the Platform contract asks.
  if (info->client != PA_INVALID_INDEX && info->corked == 0) {
    query->outputs.push_back({info->client, info->source});
  }
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<RecordingQuery*>(data);
  if (eol != 0 || info == nullptr) return query->finish(eol);
  query->source_is_monitor[info->index] = info->monitor_of_sink != PA_INVALID_INDEX;
}

void on_client(pa_context*, const pa_client_info* info, int eol, void* data) {
  auto* query = static_cast<RecordingQuery*>(data);
  if (eol != 0 || info == nullptr) return query->finish(eol);
  query->clients[info->index] = ClientIdentity{
      proplist_text(info->proplist, PA_PROP_APPLICATION_ID),
      proplist_text(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
      proplist_text(info->proplist, PA_PROP_APPLICATION_NAME),
  };
}

// Joins the three lists. A stream is kept only if its source is known and is not a monitor, and
// its client is known. For example, outputs (client 5, source 2) and (client 7, source 3), where
// source 3 monitors a sink, yield only client 5. A client with two such streams appears twice.
error::Result<std::vector<ClientIdentity>> PulsePlatform::recording_clients() {
  LoopLock lock(loop());
  if (!ready()) return last_error();
  RecordingQuery query;
  query.loop = loop();
  pa_context* context = context_.get();
  // All three are asked at once; the server answers them in order.
  pa_operation* outputs = pa_context_get_source_output_info_list(context, on_source_output, &query);
  pa_operation* sources = pa_context_get_source_info_list(context, on_source, &query);
  pa_operation* clients = pa_context_get_client_info_list(context, on_client, &query);
  // Each is waited for, so that none of them can answer after the query is gone.
  const bool outputs_done = wait(outputs);
  const bool sources_done = wait(sources);
  const bool clients_done = wait(clients);
  const bool done = outputs_done && sources_done && clients_done;
  if (!done || query.failed) return last_error();

  std::vector<ClientIdentity> result;
  for (const auto& output : query.outputs) {
    const auto source = query.source_is_monitor.find(output.source);
    if (source == query.source_is_monitor.end() || source->second) continue;
    const auto client = query.clients.find(output.client);
    if (client == query.clients.end()) continue;
    result.push_back(client->second);
  }
  return result;
}

struct OutputQuery {
  pa_threaded_mainloop* loop = nullptr;
  std::string default_sink;
  std::optional<OutputDevice> device;
  bool failed = false;
};

// Server info has no end marker; the callback runs once and always signals. A null info leaves
// default_sink empty, which default_output reports as no default output.
void on_server(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<OutputQuery*>(data);
  if (info != nullptr && info->default_sink_name != nullptr) {
    query->default_sink = info->default_sink_name;
  }
  pa_threaded_mainloop_signal(query->loop, 0);
}

// A lookup by name yields at most one entry followed by the end marker. A failure is flagged
// before signalling.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<OutputQuery*>(data);
  if (eol < 0) query->failed = true;
  if (eol != 0 || info == nullptr) {
    pa_threaded_mainloop_signal(query->loop, 0);
    return;
  }
  query->device = OutputDevice{
      info->name != nullptr ? info->name : "",
      info->monitor_source_name != nullptr ? info->monitor_source_name : "",
      info->sample_spec.rate,
      info->sample_spec.channels,
  };
}

// Makes two round trips: the server info for the default sink's name, then that sink's details. An
// empty name gives an empty optional; a name that finds no sink is an error.
error::Result<std::optional<OutputDevice>> PulsePlatform::default_output() {
  LoopLock lock(loop());
  if (!ready()) return last_error();
  OutputQuery query;
  query.loop = loop();
  if (!wait(pa_context_get_server_info(context_.get(), on_server, &query))) return last_error();
  if (query.default_sink.empty()) return std::optional<OutputDevice>();
  if (!wait(pa_context_get_sink_info_by_name(context_.get(), query.default_sink.c_str(), on_sink,
                                             &query)) ||
      query.failed || !query.device) {
    return last_error();
  }
  return query.device;
}

// The userdata is the loop itself. The callback only wakes record_monitor's state loop.
void on_stream_state(pa_stream*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

error::Result<std::unique_ptr<Recording>> PulsePlatform::record_monitor(
    const OutputDevice& device) {
  LoopLock lock(loop());
  if (!ready()) return last_error();
  // The device's own rate and channel count: the server converts the sample format only, and
  // neither resamples nor downmixes.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, device.sample_rate,
                      static_cast<std::uint8_t>(device.channels)};
  // channels is checked before the narrowed value is trusted: 300 would have wrapped to 44 in the
  // uint8 field.
  if (device.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
    return Error::failed(pa_strerror(PA_ERR_INVALID));
  }
  StreamHandle stream(pa_stream_new(context_.get(), "Quevra system audio", &spec, nullptr));
  if (!stream) return last_error();
  pa_stream_set_state_callback(stream.get(), on_stream_state, loop());

  pa_buffer_attr attr{};
  // A value of -1 leaves each length to the server. fragsize is 10 ms, for example 480 frames × 8
  // bytes = 3840 bytes at 48 kHz stereo.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
  // START_CORKED delivers nothing before start. ADJUST_LATENCY makes fragsize the latency target.
  // The NO_REMAP and NO_REMIX flags keep the device's channel layout.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                     PA_STREAM_NO_REMAP_CHANNELS | PA_STREAM_NO_REMIX_CHANNELS);
  if (pa_stream_connect_record(stream.get(), device.monitor_source.c_str(), &attr, flags) < 0) {
    return last_error();
  }
  // pa_threaded_mainloop_wait releases the lock while asleep, and on_stream_state signals each
  // state change. On an early return, the handle's deleter disconnects the stream.
  while (true) {
    const pa_stream_state_t state = pa_stream_get_state(stream.get());
    if (state == PA_STREAM_READY) break;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) return last_error();
    pa_threaded_mainloop_wait(loop());
  }
  // The format is described from the stream's actual sample spec, not the requested one.
  const StreamFormat format = describe(*pa_stream_get_sample_spec(stream.get()));
  return std::unique_ptr<Recording>(
      std::make_unique<PulseRecording>(shared_from_this(), std::move(stream), format));
}

PulseRecording::PulseRecording(std::shared_ptr<PulsePlatform> platform, StreamHandle stream,
                               StreamFormat format)
    : platform_(std::move(platform)), stream_(std::move(stream)), format_(format) {
  // Sized for a tenth of a second, for example 48000 / 10 × 2 = 9600 floats at 48 kHz stereo. This
  // runs while record_monitor still holds the loop lock, so the read callback cannot fire before
  // it is set.
  aligned_.reserve(static_cast<std::size_t>(format_.sample_rate / 10) * format_.channels);
  pa_stream_set_read_callback(stream_.get(), &PulseRecording::on_readable, this);
}

// platform_ is destroyed only after this body, so the loop is still alive to be locked.
PulseRecording::~PulseRecording() {
  // With the loop locked no callback is running; once the stream is gone none can start.
  LoopLock lock(platform_->loop());
  stream_.reset();
}

// Carries the loop to signal, and the cork outcome back to start.
struct CorkResult {
  pa_threaded_mainloop* loop;
  bool success = false;
};

void on_corked(pa_stream*, int success, void* data) {
  auto* result = static_cast<CorkResult*>(data);
  result->success = success != 0;
  pa_threaded_mainloop_signal(result->loop, 0);
}

// The sink is stored before uncorking so the first fragment finds it. If uncorking fails, the sink
// is cleared again and no fragment reaches it.
error::Result<void> PulseRecording::start(FrameSink& sink) {
  LoopLock lock(platform_->loop());
  sink_.store(&sink, std::memory_order_release);
  CorkResult result{platform_->loop()};
  if (!platform_->wait(pa_stream_cork(stream_.get(), 0, on_corked, &result)) || !result.success) {
    sink_.store(nullptr, std::memory_order_release);
    return platform_->last_error();
  }
  return error::ok();
}

void PulseRecording::on_readable(pa_stream* stream, std::size_t, void* self) {
  static_cast<PulseRecording*>(self)->read_available(stream);
}

// The sink is loaded once per callback. samples counts values across all channels: 3840 bytes
// become 960 floats, or 480 stereo frames. A failed peek or a zero-byte peek ends the loop without
// a drop.
void PulseRecording::read_available(pa_stream* stream) noexcept {
  FrameSink* sink = sink_.load(std::memory_order_acquire);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A hole in the stream has no data; it is dropped like any fragment.
    if (data != nullptr && sink != nullptr) {
      const std::size_t samples = bytes / sizeof(float);
      const float* values = static_cast<const float*>(data);
      // Misaligned fragment data is copied into aligned_ so the sink always receives a correctly
      // aligned float pointer.
      if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
        aligned_.resize(samples);
        std::memcpy(aligned_.data(), data, samples * sizeof(float));
        values = aligned_.data();
      }
      sink->on_frames(values, samples, format_.channels);
    }
    // Every peeked fragment is dropped, whether it was delivered, was a hole, or had no sink yet.
    pa_stream_drop(stream);
  }
}

}  // namespace

// Null when the main loop cannot be created or started.
std::shared_ptr<Platform> make_pulse_platform() {
  return PulsePlatform::create();
}

}  // namespace audio_platform
