#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::string_view call(const std::string& command, const std::string& args_json);

  // Sends `count` calls in one write, as a page does that asks for many things at once, and
  // returns once all are answered; throws unless every answer is {"id":N,"ok":…}.
  void call_at_once(const std::string& command, const std::string& args_json, int count);

  // Resident memory of the app, in KiB.
  std::int64_t rss_kib() const;

 private:
  std::string call_line(const std::string& command, const std::string& args_json);
  void send(std::string_view lines);
  std::string_view read_answer(std::int64_t id);
  // The next whole line not yet looked at, if one has arrived.
  std::optional<std::string_view> next_line();
  // Reads what the app has written since, into the room behind what is not yet looked at.
  void read_more();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::int64_t next_id_ = 1;
  // What the app wrote: bytes before `consumed_` were answered, those up to `filled_` are not yet
  // looked at. Allocated and touched once, so that no timing includes the driver's fresh pages.
  std::vector<char> input_buffer_;
  std::size_t consumed_ = 0;
  std::size_t filled_ = 0;
  std::size_t scanned_ = 0;  // no line ends before this
};

}  // namespace bench
