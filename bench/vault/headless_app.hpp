#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The real program, headless, as a child: calls go to it as JSON lines on its standard input and
// its answers are read back from its standard output, the road every page call takes.
namespace bench {

class HeadlessApp {
 public:
  // Starts `program --headless` with the environment of this process; its standard error goes
  // to `log`. Returns once the app has answered a first trivial call.
  HeadlessApp(const std::filesystem::path& program, const std::filesystem::path& log);
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Sends one call and answers the whole answer line, {"id":N,"ok":…} or {"id":N,"err":…}, which
  // stays valid until the next call.
  const std::string& call(const std::string& command, const std::string& args_json);

  // Resident memory of the app, in KiB.
  std::int64_t rss_kib() const;

 private:
  const std::string& read_answer(std::int64_t id);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::int64_t next_id_ = 1;
  std::string buffered_;  // read and not yet looked at
  std::string answer_;
};

}  // namespace bench
