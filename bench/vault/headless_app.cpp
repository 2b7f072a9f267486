#include "headless_app.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace bench {

namespace {

constexpr std::size_t kAnswerRoom = 8 << 20;
// As much as the app's output pipe holds (it widens it to 1 MiB), so that one read takes it all.
constexpr std::size_t kReadBytes = 1 << 20;

}  // namespace

HeadlessApp::HeadlessApp(const std::filesystem::path& program, const std::filesystem::path& log) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string path = program.string(), flag = "--headless";
  char* argv[] = {path.data(), flag.data(), nullptr};
  const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  // The driver's own memory for answers is touched now, so that no timing of the app includes
  // the driver's first use of fresh pages.
  for (std::string* buffer : {&buffered_, &answer_}) {
    buffer->resize(kAnswerRoom);
    buffer->clear();
  }
  call("meeting_prompt_state", "{}");
}

HeadlessApp::~HeadlessApp() {
  // The app ends by itself once its input ends and every call is answered.
  ::close(input_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::close(output_);
}

const std::string& HeadlessApp::call(const std::string& command, const std::string& args_json) {
  const std::int64_t id = next_id_++;
  const std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + command +
                           "\",\"args\":" + args_json + "}\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::write(input_, line.data() + sent, line.size() - sent);
    if (n <= 0) throw std::runtime_error("the app's input is closed");
    sent += static_cast<std::size_t>(n);
  }
  return read_answer(id);
}

const std::string& HeadlessApp::read_answer(std::int64_t id) {
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  std::size_t scanned = 0;
  for (;;) {
    for (std::size_t end; (end = buffered_.find('\n', scanned)) != std::string::npos;) {
      if (end + 1 == buffered_.size()) {
        // The usual case, the answer is the last line read: the two buffers trade places, so
        // that both keep their memory and no answer is read into fresh pages.
        answer_.swap(buffered_);
        buffered_.clear();
        answer_.pop_back();
      } else {
        answer_.assign(buffered_, 0, end);
        buffered_.erase(0, end + 1);
      }
      scanned = 0;
      if (answer_.rfind(prefix, 0) == 0) return answer_;  // other lines: windows, trays, events
    }
    scanned = buffered_.size();
    const std::size_t before = buffered_.size();
    buffered_.resize(before + kReadBytes);
    const ssize_t n = ::read(output_, buffered_.data() + before, kReadBytes);
    buffered_.resize(before + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) throw std::runtime_error("the app ended before it answered");
  }
}

std::int64_t HeadlessApp::rss_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") {
      std::int64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

}  // namespace bench
