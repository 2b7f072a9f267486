/*
 * Drives the app over two pipes: one JSON line per call goes to its standard input, and answer
 * lines come back from its standard output into one growing buffer. call_line numbers each call
 * from next_id_. call and call_at_once send their lines, then take whole lines with next_line and
 * call read_more when none remain, skipping lines that are not their answers. consumed_, scanned_
 * and filled_ are shared by every reading path. Views handed out point into input_buffer_ and last
 * only until the next read_more moves or overwrites them.
 */
#include "headless_app.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// The starting room is 8 MiB, and read_more doubles it only when one partial line fills it.
constexpr std::size_t kAnswerRoom = 8 << 20;
// As much as the app's output pipe holds (it widens it to 1 MiB), so that one read takes it all.
constexpr std::size_t kReadBytes = 1 << 20;

}  // namespace

HeadlessApp::HeadlessApp(const std::filesystem::path& program, const std::filesystem::path& log) {
  int in[2], out[2];
  // Close-on-exec keeps the child from holding the write end of its own input. Without it, closing
  // input_ in the destructor would never end the app.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string path = program.string(), flag = "--headless";
  char* argv[] = {path.data(), flag.data(), nullptr};
  // posix_spawn without the p takes `program` as a path; it does not search PATH.
  const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  input_buffer_.resize(kAnswerRoom);
  // The constructor returns only once this first answer has come back.
  call("meeting_prompt_state", "{}");
}

HeadlessApp::~HeadlessApp() {
  // The app ends by itself once its input ends and every call is answered.
  ::close(input_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::close(output_);
}

std::string HeadlessApp::call_line(const std::string& command, const std::string& args_json) {
  // Ids rise by one per line, and call_at_once relies on its batch having consecutive ids.
  return "{\"id\":" + std::to_string(next_id_++) + ",\"cmd\":\"" + command +
         "\",\"args\":" + args_json + "}\n";
}

void HeadlessApp::send(std::string_view lines) {
  for (std::size_t sent = 0; sent < lines.size();) {
    // write may take fewer bytes than asked, and a batch of 300 lines can exceed the pipe, so the
    // loop blocks until the app has read the rest.
    const ssize_t n = ::write(input_, lines.data() + sent, lines.size() - sent);
    if (n <= 0) throw std::runtime_error("the app's input is closed");
    sent += static_cast<std::size_t>(n);
  }
}

std::string_view HeadlessApp::call(const std::string& command, const std::string& args_json) {
  // The id is taken before call_line increments it.
  const std::int64_t id = next_id_;
  send(call_line(command, args_json));
  return read_answer(id);
}

void HeadlessApp::call_at_once(const std::string& command, const std::string& args_json,
                               int count) {
  const std::int64_t first = next_id_;
  std::string lines;
  for (int i = 0; i < count; ++i) lines += call_line(command, args_json);
  send(lines);
  // All whole lines already buffered are drained before reading more. Answers count only for ids
  // from `first` up to next_id_; with first 5 and count 300, that is ids 5 to 304.
  for (int answered = 0; answered < count;) {
    while (const auto line = next_line()) {
      if (!line->starts_with("{\"id\":")) continue;  // windows, events…
      // 6 is the length of {"id":.
      const std::int64_t id = std::strtoll(line->data() + 6, nullptr, 10);
      if (id < first || id >= next_id_) continue;
      if (line->find(",\"ok\":") == std::string_view::npos)
        throw std::runtime_error(command + " answered " + std::string(line->substr(0, 200)));
      ++answered;
    }
    if (answered < count) read_more();
  }
}

std::string_view HeadlessApp::read_answer(std::int64_t id) {
  // The trailing comma keeps id 1 from matching {"id":12,.
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  for (;;) {
    while (const auto line = next_line()) {
      // Lines before the wanted answer are consumed and dropped.
      if (line->substr(0, prefix.size()) == prefix) return *line;  // others: windows, events…
    }
    read_more();
  }
}

std::optional<std::string_view> HeadlessApp::next_line() {
  const std::string_view unread(input_buffer_.data() + consumed_, filled_ - consumed_);
  // The search resumes at scanned_, so bytes already searched without a line feed are not searched
  // again after more arrive.
  const std::size_t end = unread.find('\n', scanned_ - consumed_);
  if (end == std::string_view::npos) {
    scanned_ = filled_;
    return std::nullopt;
  }
  consumed_ += end + 1;
  scanned_ = consumed_;
  // The view leaves out the line feed.
  return unread.substr(0, end);
}

void HeadlessApp::read_more() {
  // Once everything is consumed, reading restarts at the front, which overwrites the bytes behind
  // any view handed out before.
  if (consumed_ == filled_) {
    consumed_ = filled_ = scanned_ = 0;
  } else if (filled_ == input_buffer_.size()) {
    // A partial line fills the room: it moves to the front, and the room grows if it must.
    const auto begin = input_buffer_.begin();
    std::copy(begin + static_cast<std::ptrdiff_t>(consumed_),
              begin + static_cast<std::ptrdiff_t>(filled_), begin);
    filled_ -= consumed_;
    scanned_ -= consumed_;
    consumed_ = 0;
    // Moving only helps when something was consumed. If consumed_ was 0, for example a single
    // answer longer than 8 MiB, the room doubles to 16 MiB.
    if (filled_ == input_buffer_.size()) input_buffer_.resize(input_buffer_.size() * 2);
  }
  // Reads at most 1 MiB at a time, and never past the room.
  const std::size_t room = std::min(kReadBytes, input_buffer_.size() - filled_);
  const ssize_t n = ::read(output_, input_buffer_.data() + filled_, room);
  // 0 is end of file, meaning the app closed its output.
  if (n <= 0) throw std::runtime_error("the app ended before it answered");
  filled_ += static_cast<std::size_t>(n);
}

std::int64_t HeadlessApp::rss_kib() const {
  // Reads the Linux per-process status file. The answer is -1 when no VmRSS line is found.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") {
      std::int64_t kib = 0;
      status >> kib;
      return kib;
    }
    // Skips the rest of the line, up to 4096 characters.
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

}  // namespace bench
