/*
 * Runs the app without windows, speaking JSON lines over standard input and output. A detached
 * reader thread splits standard input into lines and posts each one to a queue, and `run_impl`
 * drains that queue one item at a time on the main thread; `handle_line` then dispatches calls,
 * channel drops, close, exit, reopen, menu and tray lines. Window, tray and menu operations update
 * in-memory state under `windows_mutex_` and report each change as an output line, while
 * `output_mutex_` keeps lines and answers from interleaving. `open_calls_` counts unanswered
 * calls, and the app exits once input has ended and that count reaches zero, or when
 * `kInputEndWait` runs out.
 */
#include "shell/headless/headless_app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "runtime/runtime.hpp"
#include "shell/json_text.hpp"
#include "shell/numbers.hpp"

namespace shell {

namespace json = boost::json;

namespace {

// How long the calls still open at the end of the input may take to answer before the app ends
// as any exit ends it, with its children: a call that hangs (a clone from a remote that never
// answers) must not keep the app and its `git` running.
constexpr std::chrono::milliseconds kInputEndWait{2000};

}  // namespace

// Channel messages go straight to standard output, in the order each sender sends them; a
// channel that the driver dropped fails every later send, as when its page is gone.
class HeadlessApp::ChannelSink : public Channel::Sink {
 public:
  explicit ChannelSink(HeadlessApp& app) : app_(app) {}

  // A dropped id returns false so the sender sees the failure; otherwise it writes
  // {"channel":id,"message":…}.
  bool send_json(const std::string& channel_id, const json::value& message) override {
    if (dropped(channel_id)) return false;
    app_.write_line({{"channel", channel_id_value(channel_id)}, {"message", message}});
    return true;
  }

  // Same as `send_json`, with the bytes carried as a padded base64 string under "bytes".
  bool send_bytes(const std::string& channel_id, std::span<const std::uint8_t> bytes) override {
    if (dropped(channel_id)) return false;
    app_.write_line({{"channel", channel_id_value(channel_id)}, {"bytes", base64(bytes)}});
    return true;
  }

  // Senders can test the set while the input loop drops an id, so both sides take the lock.
  void drop(const std::string& channel_id) {
    std::lock_guard lock(mutex_);
    dropped_.insert(channel_id);
  }

 private:
  bool dropped(const std::string& channel_id) {
    std::lock_guard lock(mutex_);
    return dropped_.count(channel_id) != 0;
  }

  // Channel ids chosen by the driver come back as it sent them: numbers stay numbers.
  static json::value channel_id_value(const std::string& id) {
    // Only all-digit ids of at most 15 characters become numbers, so the value fits an int64 and a
    // double exactly. For example, "42" goes back as 42 and "a1" as "a1".
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos && id.size() < 16) {
      return json::value(std::stoll(id));
    }
    return json::value(id);
  }

  static std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three bytes: 4 bytes reserve (6/3)*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
      // Packs three bytes into 24 bits; each 6-bit group, taken from the top down, indexes the
      // alphabet.
      const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
              kAlphabet[v & 63]};
    }
    // One or two bytes remain; the missing positions become '='. For the single byte 0xFF: v =
    // 0xFF0000, giving '/', then (0xFF0 & 63) = 48 'w', then "==", so "/w==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
      const unsigned v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
      out += kAlphabet[v >> 18];
      out += kAlphabet[(v >> 12) & 63];
      out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  }

  HeadlessApp& app_;
  // Guards `dropped_`, which stays empty until the driver drops a channel.
  std::mutex mutex_;
  std::set<std::string> dropped_;
};

namespace {

// How much of standard input one read takes.
constexpr std::size_t kInputBlock = 1 << 20;

// Whole logical sizes print as integers.
json::value size_json(double size) {
  // A whole value round-trips through int64: 800.0 prints as 800, while 800.5 stays a double.
  if (size == static_cast<double>(static_cast<std::int64_t>(size)))
    return static_cast<std::int64_t>(size);
  return size;
}

json::value optional_size_json(const std::optional<double>& size) {
  return size ? size_json(*size) : json::value(nullptr);
}

json::object options_json(const WindowOptions& o) {
  // Mirrors every window option under its camelCase key; "position" is null when the option has
  // none.
  json::object out{{"url", o.url},
                   {"title", o.title},
                   {"width", size_json(o.width)},
                   {"height", size_json(o.height)},
                   {"minWidth", optional_size_json(o.min_width)},
                   {"minHeight", optional_size_json(o.min_height)},
                   {"resizable", o.resizable},
                   {"minimizable", o.minimizable},
                   {"maximizable", o.maximizable},
                   {"decorations", o.decorations},
                   {"shadow", o.shadow},
                   {"alwaysOnTop", o.always_on_top},
                   {"focus", o.focus},
                   {"focusWebView", o.focus_web_view},
                   {"acceptFirstMouse", o.accept_first_mouse},
                   {"visible", o.visible},
                   {"maximized", o.maximized},
                   {"visibleOnAllWorkspaces", o.visible_on_all_workspaces},
                   {"skipTaskbar", o.skip_taskbar}};
  out["position"] = o.position
                        ? json::value(json::object{{"x", o.position->x}, {"y", o.position->y}})
                        : json::value(nullptr);
  return out;
}

json::array menu_json(const Menu& menu) {
  // Tray menus carry only id and text per entry; a separator becomes {"separator":true}.
  json::array items;
  for (const auto& item : menu.items) {
    if (item.separator) {
      items.push_back(json::object{{"separator", true}});
    } else {
      items.push_back(json::object{{"id", item.id}, {"text", item.text}});
    }
  }
  return items;
}

std::string_view role_name(MenuRole role) {
  switch (role) {
    case MenuRole::Item:
      return "item";
    case MenuRole::Check:
      return "check";
    case MenuRole::Submenu:
      return "submenu";
    case MenuRole::Separator:
      return "separator";
    case MenuRole::Minimize:
      return "minimize";
    case MenuRole::Maximize:
      return "maximize";
    case MenuRole::CloseWindow:
      return "closeWindow";
  }
  // Reached only by a value outside the listed roles.
  return "item";
}

json::object menu_item_json(const MenuBarItem& item) {
  // A separator carries only its role; "checked" is written only for check items and "items" only
  // for submenus, built recursively.
  json::object out{{"role", role_name(item.role)}};
  if (item.role == MenuRole::Separator) return out;
  out["id"] = item.id;
  out["text"] = item.text;
  out["enabled"] = item.enabled;
  if (item.role == MenuRole::Check) out["checked"] = item.checked;
  if (item.role == MenuRole::Submenu) {
    json::array items;
    for (const auto& child : item.items) items.push_back(menu_item_json(child));
    out["items"] = std::move(items);
  }
  return out;
}

const MenuBarItem* find_menu_item(const std::vector<MenuBarItem>& items, std::string_view id) {
  // Depth-first, in order: a submenu is searched but never matched itself, separators are skipped,
  // and with duplicate ids the first one found wins.
  for (const auto& item : items) {
    if (item.role == MenuRole::Submenu) {
      if (const auto* found = find_menu_item(item.items, id)) return found;
    } else if (item.role != MenuRole::Separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

// Writes every piece to the descriptor, as few system calls as it takes. False when the reader
// is gone or the write fails.
bool write_pieces(int fd, std::vector<iovec> pieces) {
  // `first` indexes the first piece not yet fully written; each writev takes at most IOV_MAX
  // pieces.
  std::size_t first = 0;
  while (first < pieces.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
    const ssize_t written = ::writev(fd, pieces.data() + first, count);
    if (written < 0) {
      // An interrupted call wrote nothing, so it is retried as is.
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write advances through the pieces. For pieces of 10 and 5 bytes and a return of
    // 12, the first piece is finished and the second starts 2 bytes in, with 3 left.
    for (auto left = static_cast<std::size_t>(written); left > 0 && first < pieces.size();) {
      iovec& piece = pieces[first];
      const std::size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first;
    }
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
  }
  return true;
}

iovec piece_of(std::string_view text) {
  // The cast only satisfies iovec's non-const pointer, since writev reads the data; the viewed
  // text must outlive the write.
  return iovec{const_cast<char*>(text.data()), text.size()};
}

// Answers of megabytes go through the output pipe, and calls of megabytes (a document's text)
// through the input pipe; at the system's default of 64 KiB the writer and the reader would take
// turns for every 64 KiB of them. A larger pipe (as large as an unprivileged process may ask for)
// lets them run side by side. Nothing changes when the stream is not a pipe or the system
// refuses.
void widen_pipe(int descriptor) {
  // F_SETPIPE_SZ is a Linux fcntl, and its result is ignored on purpose, as the comment above
  // says.
  constexpr int kPipeBytes = 1 << 20;
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode)) {
    (void)::fcntl(descriptor, F_SETPIPE_SZ, kPipeBytes);
  }
}

}  // namespace

HeadlessApp::HeadlessApp(std::shared_ptr<runtime::Runtime> runtime,
                         std::filesystem::path app_data_dir,
                         std::vector<WindowOptions> configured_windows)
    : App(std::move(runtime), std::move(app_data_dir)),
      configured_windows_(std::move(configured_windows)),
      channels_(std::make_shared<ChannelSink>(*this)) {
  // Both pipes are widened before any line is read or written.
  widen_pipe(STDIN_FILENO);
  widen_pipe(STDOUT_FILENO);
}

HeadlessApp::~HeadlessApp() = default;

void HeadlessApp::write_line(const json::object& line) {
  // A line that cannot be serialized is reported on standard error and never written, so the
  // output holds no half line.
  auto text = to_json_text(line);
  if (!text) {
    std::fprintf(stderr, "headless: dropped an output line: %s\n", text.error().display().c_str());
    return;
  }
  std::lock_guard lock(output_mutex_);
  // The lock keeps lines from different threads whole, and the flush hands each line to the driver
  // at once.
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// {"id":…,"ok":…} or {"id":…,"err":…}, the answer written as the command's JSON text is, piece by
// piece and without another copy of it: answers can be megabytes.
void HeadlessApp::write_answer(const json::value& id, bool ok, const JsonText& answer) {
  auto id_text = to_json_text(id);
  if (!id_text) {
    std::fprintf(stderr, "headless: dropped an answer: %s\n", id_text.error().display().c_str());
    return;
  }
  // For id 7 and a success the head is {"id":7,"ok": and the trailer is }\n, with the answer's
  // text and its remaining pieces in between.
  const std::string head = "{\"id\":" + *id_text + (ok ? ",\"ok\":" : ",\"err\":");
  std::vector<iovec> pieces;
  // One piece each for the head, the first text and the trailer, plus the rest.
  pieces.reserve(answer.rest.size() + 3);
  pieces.push_back(piece_of(head));
  pieces.push_back(piece_of(answer.text));
  for (const auto& piece : answer.rest) pieces.push_back(piece_of(piece));
  pieces.push_back(piece_of("}\n"));
  std::lock_guard lock(output_mutex_);
  std::fflush(stdout);  // what other lines left in the stream's buffer goes first
  // A driver that is gone (EPIPE) is not news: the app ends when its input does.
  if (!write_pieces(STDOUT_FILENO, std::move(pieces)) && errno != EPIPE) {
    std::fprintf(stderr, "headless: an answer could not be written: %s\n", std::strerror(errno));
  }
}

void HeadlessApp::write_window_op(std::string_view label, std::string_view op, json::object extra) {
  // Members of `extra` are merged in after "window" and "op", so an extra key of the same name
  // replaces them.
  json::object line{{"window", label}, {"op", op}};
  for (auto& member : extra) line[member.key()] = std::move(member.value());
  write_line(line);
}

void HeadlessApp::write_tray(std::string_view id) {
  json::object tray;
  {
    std::lock_guard lock(windows_mutex_);
    // The id must name a stored tray because the lookup is not checked. The object is built under
    // the window lock and written after it is released, so the two locks are never held together.
    const auto& spec = trays_.find(id)->second;
    tray = {{"id", spec.id}, {"tooltip", spec.tooltip}, {"items", menu_json(spec.menu)}};
    if (spec.icon)
      tray["icon"] = json::object{{"width", spec.icon->width}, {"height", spec.icon->height}};
  }
  write_line({{"tray", tray}});
}

error::Result<void> HeadlessApp::create_window_impl(const WindowOptions& options) {
  {
    std::lock_guard lock(windows_mutex_);
    // A label that already exists is replaced, and visibility starts as the options ask.
    windows_[options.label] = WindowState{options, options.visible};
  }
  write_window_op(options.label, "create", {{"options", options_json(options)}});
  return error::ok();
}

bool HeadlessApp::has_window_impl(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.find(label) != windows_.end();
}

error::Result<void> HeadlessApp::show_window_impl(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    // The label must name a held window; the lookup is not checked, here and in the window methods
    // below that use `find(label)->second`.
    windows_.find(label)->second.visible = true;
  }
  write_window_op(label, "show");
  return error::ok();
}

error::Result<void> HeadlessApp::hide_window_impl(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    windows_.find(label)->second.visible = false;
  }
  write_window_op(label, "hide");
  return error::ok();
}

error::Result<void> HeadlessApp::focus_window_impl(std::string_view label) {
  // Focus and unminimize keep no state in this app; they are only reported.
  write_window_op(label, "focus");
  return error::ok();
}

error::Result<void> HeadlessApp::unminimize_window_impl(std::string_view label) {
  write_window_op(label, "unminimize");
  return error::ok();
}

error::Result<void> HeadlessApp::close_window_impl(std::string_view label) {
  // The label is copied first, so the line written after the erase does not depend on storage the
  // erase could free.
  const std::string name(label);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(name);
  }
  write_window_op(name, "close");
  return error::ok();
}

error::Result<void> HeadlessApp::set_window_position_impl(std::string_view label,
                                                          PhysicalPosition position) {
  {
    std::lock_guard lock(windows_mutex_);
    windows_.find(label)->second.options.position = position;
  }
  write_window_op(label, "move",
                  {{"position", json::object{{"x", position.x}, {"y", position.y}}}});
  return error::ok();
}

error::Result<WindowInfo> HeadlessApp::window_info_impl(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const WindowState& state = windows_.find(label)->second;
  const WindowOptions& o = state.options;
  WindowInfo info;
  info.title = o.title;
  info.inner_position = o.position.value_or(PhysicalPosition{});
  info.outer_position = info.inner_position;
  // A maximized window reports the size of the single monitor from `monitors_impl`; otherwise the
  // size is truncated to int, so 800.7 becomes 800. Inner and outer geometry are the same, and the
  // window reports maximizable only when it is also resizable.
  info.inner_size = o.maximized
                        ? PhysicalSize{1920, 1080}
                        : PhysicalSize{static_cast<int>(o.width), static_cast<int>(o.height)};
  info.outer_size = info.inner_size;
  info.visible = state.visible;
  info.maximized = o.maximized;
  info.resizable = o.resizable;
  info.minimizable = o.minimizable;
  info.maximizable = o.maximizable && o.resizable;
  info.decorated = o.decorations;
  info.always_on_top = o.always_on_top;
  return info;
}

std::vector<std::string> HeadlessApp::window_labels_impl() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, state] : windows_) labels.push_back(label);
  return labels;
}

error::Result<void> HeadlessApp::toggle_maximize_window_impl(std::string_view label) {
  bool maximized;
  {
    std::lock_guard lock(windows_mutex_);
    auto& options = windows_.find(label)->second.options;
    // Flips the flag under the lock and reports the new state as "maximize" or "unmaximize".
    maximized = options.maximized = !options.maximized;
  }
  write_window_op(label, maximized ? "maximize" : "unmaximize");
  return error::ok();
}

error::Result<void> HeadlessApp::set_window_menu_impl(std::string_view label, MenuBar bar) {
  json::array menus;
  // The JSON is built before the bar is moved into `menu_bars_`, which `choose_menu_item` searches
  // later.
  for (const auto& menu : bar.menus) menus.push_back(menu_item_json(menu));
  menu_bars_[std::string(label)] = std::move(bar);
  write_window_op(label, "menu", {{"menu", std::move(menus)}});
  return error::ok();
}

void HeadlessApp::choose_menu_item(std::string_view label, std::string_view id) {
  const auto bar = menu_bars_.find(label);
  const MenuBarItem* item =
      bar == menu_bars_.end() ? nullptr : find_menu_item(bar->second.menus, id);
  // An unknown window or id, or a disabled item, is only logged.
  if (!item || !item->enabled) {
    std::fprintf(stderr, "headless: window %s has no menu item %s to choose\n",
                 std::string(label).c_str(), std::string(id).c_str());
    return;
  }
  // What the choice does may replace the bar: keep what it needs first.
  const MenuRole role = item->role;
  const auto activate = item->activate;
  const std::string window(label);
  switch (role) {
    case MenuRole::Minimize:
      write_window_op(window, "minimize");
      return;
    case MenuRole::Maximize:
      (void)toggle_maximize_window(window);
      return;
    case MenuRole::CloseWindow:
      // Asks for a close rather than closing directly, as a user's close would.
      return request_close(window);
    default:
      // Any other role runs the item's action, when it has one.
      if (activate) activate();
  }
}

void HeadlessApp::notify_impl(const Notification& notification, NotifyDone done) {
  // The notification is only reported, and it completes at once with success.
  write_line(
      {{"notify", json::object{{"title", notification.title}, {"body", notification.body}}}});
  done(error::ok());
}

error::Result<std::vector<Monitor>> HeadlessApp::monitors_impl() {
  // One fixed monitor; the cursor position below is its centre.
  return std::vector<Monitor>{Monitor{"headless", {0, 0}, {1920, 1080}, 1.0}};
}

error::Result<PhysicalPosition> HeadlessApp::cursor_position_impl() {
  return PhysicalPosition{960, 540};
}

error::Result<void> HeadlessApp::emit_impl(std::string_view label, std::string_view event,
                                           const json::value& payload) {
  // An empty label is written as a null target.
  write_line({{"event", event},
              {"target", label.empty() ? json::value(nullptr) : json::value(label)},
              {"payload", payload}});
  return error::ok();
}

void HeadlessApp::post_impl(std::function<void()> work) {
  // Callable from any thread; `notify_one` wakes the loop in `run_impl`.
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(work));
  queue_ready_.notify_one();
}

error::Result<void> HeadlessApp::open_impl(const std::string& path_or_url) {
  write_line({{"open", path_or_url}});
  return error::ok();
}

error::Result<void> HeadlessApp::create_tray_impl(const TrayIconSpec& spec) {
  {
    std::lock_guard lock(windows_mutex_);
    // `emplace` keeps an existing tray with the same id, and the line written shows the stored
    // spec.
    trays_.emplace(spec.id, spec);
  }
  write_tray(spec.id);
  return error::ok();
}

bool HeadlessApp::has_tray_impl(std::string_view id) const {
  std::lock_guard lock(windows_mutex_);
  return trays_.find(id) != trays_.end();
}

error::Result<void> HeadlessApp::set_tray_menu_impl(std::string_view id, const Menu& menu) {
  {
    std::lock_guard lock(windows_mutex_);
    trays_.find(id)->second.menu = menu;
  }
  write_tray(id);
  return error::ok();
}

void HeadlessApp::record_action_impl(std::string_view kind, const json::value& details) {
  write_line({{kind, details}});
}

void HeadlessApp::before_restart_impl() {
  std::lock_guard lock(output_mutex_);
  std::fflush(stdout);
}

void HeadlessApp::exit_impl(int code) {
  {
    std::lock_guard lock(output_mutex_);
    // `_Exit` skips destructors and atexit handlers, so both streams are flushed by hand first.
    std::fflush(stdout);
  }
  std::fflush(stderr);
  // Sessions, child processes and captures end with the process; nothing is torn down here.
  std::_Exit(code);
}

void HeadlessApp::run_impl() {
  // Configured windows are created before any input is read; a failed start ends the process with
  // code 1.
  if (auto started = start(configured_windows_); !started) {
    std::fprintf(stderr, "Failed to setup app: %s\n", started.error().display().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The reader thread is detached, and the loop below never returns: only `exit_impl` ends the
  // process.
  std::thread([this] { read_input(); }).detach();
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return !queue_.empty(); });
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Work runs outside the lock, so it can post more work without deadlock.
    work();
  }
}

// Reads standard input in large blocks and hands on each line as it completes: lines can be
// megabytes (a document's text), and a stream read character by character costs more than the
// command the line carries.
void HeadlessApp::read_input() {
  std::vector<char> block(kInputBlock);
  std::string pending;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // `searched` is where the newline search resumes, so bytes already scanned are not searched
    // again.
    std::size_t searched = pending.size();
    pending.append(block.data(), static_cast<std::size_t>(count));
    std::size_t line_start = 0;
    for (std::size_t end; (end = pending.find('\n', searched)) != std::string::npos;) {
      // All of `pending` is exactly one line ending in this newline.
      if (line_start == 0 && end + 1 == pending.size()) {
        // The one line that all of what was read makes up (a large call) goes on uncopied.
        pending.pop_back();
        hand_on_line(std::exchange(pending, std::string()));
        break;
      }
      // With "ab\ncd" pending, "ab" is handed on, `line_start` becomes 3, and the erase below
      // leaves "cd" for the next read.
      hand_on_line(pending.substr(line_start, end - line_start));
      line_start = searched = end + 1;
    }
    pending.erase(0, line_start);
  }
  // A final line without a newline still counts. Input end is posted after every line, so the
  // queue handles it last.
  hand_on_line(std::move(pending));
  post([this] { on_input_end(); });
}

void HeadlessApp::hand_on_line(std::string line) {
  // Blank lines carry nothing and are never queued.
  if (line.empty()) return;
  post([this, line = std::move(line)] { handle_line(line); });
}

void HeadlessApp::handle_line(const std::string& line) {
  boost::system::error_code ec;
  CallMessage read = read_call_message(line, "/args", ec);
  json::value& message = read.value;
  // The first matching key below decides what the line is; a line with "cmd" is always a call.
  if (ec || !message.is_object()) {
    std::fprintf(stderr, "headless: ignored an input line that is not a JSON object: %s\n",
                 ec ? ec.message().c_str() : "not an object");
    return;
  }
  auto& object = message.get_object();
  if (object.contains("cmd")) return handle_call(object, std::move(read.repeated_argument_keys));
  if (const auto* channel = object.if_contains("dropChannel")) {
    // A number id is serialized, so 42 becomes "42", the form in which `channel_id_value` turns it
    // back into a number.
    channels_->drop(channel->is_string() ? std::string(channel->get_string())
                                         : json::serialize(*channel));
    return;
  }
  if (const auto* label = object.if_contains("close"); label && label->is_string()) {
    return request_close(label->get_string());
  }
  if (const auto* code = object.if_contains("exit")) {
    // A code that is not an int is a request without one.
    const auto exit_code = read_integer<int>(*code);
    return request_exit(exit_code ? std::optional<int>(*exit_code) : std::nullopt);
  }
  if (object.contains("reopen")) return notify_reopen();
  if (const auto* id = object.if_contains("menuItem"); id && id->is_string()) {
    const auto* window = object.if_contains("window");
    // Without a window name the menu of "main" is used.
    return choose_menu_item(window && window->is_string() ? window->get_string() : "main",
                            id->get_string());
  }
  if (const auto* item = object.if_contains("tray"); item && item->is_string()) {
    // A tray line does nothing unless a tray hook is set.
    if (hooks().tray_menu) hooks().tray_menu(*this, item->get_string());
    return;
  }
  std::fprintf(stderr, "headless: ignored an input line it does not know: %s\n", line.c_str());
}

void HeadlessApp::handle_call(json::object& message, std::vector<std::string> repeated_keys) {
  // Without an id the answer carries null. A non-string command becomes empty, and window and
  // origin default to "main" and the app's own origin unless the line names others.
  const json::value id = message.contains("id") ? message.at("id") : json::value(nullptr);
  Invocation invocation{
      .command = message.at("cmd").is_string() ? std::string(message.at("cmd").get_string()) : "",
      .args = {},
      .window = "main",
      .origin = std::string(kOwnOrigin),
      .responder = Responder([this, id](bool ok, JsonText answer) {
        write_answer(id, ok, answer);
        on_answered();
      }),
      .channel_sink = [sink = channels_] { return std::static_pointer_cast<Channel::Sink>(sink); },
      .repeated_keys = std::move(repeated_keys),
  };
  if (auto* args = message.if_contains("args"); args && args->is_object()) {
    invocation.args = std::move(args->get_object());  // can hold megabytes
  }
  if (const auto* window = message.if_contains("window"); window && window->is_string()) {
    invocation.window = window->get_string();
  }
  if (const auto* origin = message.if_contains("origin"); origin && origin->is_string()) {
    invocation.origin = origin->get_string();
  }
  {
    std::lock_guard lock(calls_mutex_);
    // Counted before delivery, so an answer given during `deliver` cannot take the count below the
    // calls made.
    ++open_calls_;
  }
  // Commands prefixed "plugin:" take `shell_command`, which here delivers them the same way.
  if (invocation.command.rfind("plugin:", 0) == 0) return shell_command(std::move(invocation));
  deliver(std::move(invocation));
}

void HeadlessApp::shell_command(Invocation invocation) {
  deliver(std::move(invocation));
}

void HeadlessApp::on_answered() {
  bool finished;
  {
    std::lock_guard lock(calls_mutex_);
    --open_calls_;
    finished = input_ended_ && open_calls_ == 0;
  }
  // Once input has ended and the last call is answered, the exit is posted, so it runs from the
  // queue loop whichever thread answered.
  if (finished) post([this] { request_exit(0); });
}

void HeadlessApp::on_input_end() {
  bool finished;
  {
    std::lock_guard lock(calls_mutex_);
    input_ended_ = true;
    finished = open_calls_ == 0;
  }
  if (finished) return request_exit(0);
  // If calls are still open, a timer on the runtime's executor posts the exit after
  // `kInputEndWait` whatever its error code. Capturing the timer keeps it alive until it fires,
  // and calls that finish sooner exit through `on_answered` first.
  auto timer = std::make_shared<boost::asio::steady_timer>(runtime().executor(), kInputEndWait);
  timer->async_wait(
      [this, timer](const boost::system::error_code&) { post([this] { request_exit(0); }); });
}

}  // namespace shell
