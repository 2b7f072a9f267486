/*
 * Builds, writes, removes and checks an XDG autostart desktop entry for one program. entry_for
 * puts the file under the user's configuration folder. entry_text checks the program path and
 * renders the entry, with the Exec value escaped by exec_argument. enable writes that text to a
 * temporary file and renames it over the entry. disable and is_enabled act on the same path, and
 * no state is shared between calls.
 */
#include "shell/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "process/unique_fd.hpp"
#include "shell/app.hpp"

namespace shell::autostart {

namespace {

// Characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

// Reading bytes as unsigned lets the parts of UTF-8 sequences (0x80 and above) pass; only bytes
// below 0x20 and DEL count.
bool has_control_character(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// One Exec argument as the desktop entry rules want it: quoted when it holds a reserved
// character (with ", `, $ and \ escaped inside), "%" doubled, then the string value's own escape
// of the backslash.
std::string exec_argument(std::string_view arg) {
  std::string quoted;
  // Example: the path a\b holds a reserved backslash, so the first loop gives "a\\b" and the
  // second loop doubles both backslashes to "a\\\\b".
  const bool quote = arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) quoted.push_back('"');
  for (const char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    // The percent sign is doubled whether or not the argument is quoted, so 50% becomes 50%% and
    // is not read as a field code.
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  if (quote) quoted.push_back('"');
  std::string value;
  // This pass covers the whole quoted text, including the backslashes added by the first pass, so
  // the two escapes must run in this order.
  for (const char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

error::Error write_failure(const Entry& entry, int code) {
  return error::Error::failed(fmt::format("cannot write the autostart entry {}: {}",
                                          entry.path.string(), std::strerror(code)));
}

// Loops because write may take fewer bytes than asked. A write interrupted by a signal is retried;
// a return of 0 or any other error gives false, with errno left from that write.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

error::Result<Entry> entry_for(std::string_view desktop_id, std::string name,
                               std::filesystem::path program) {
  const auto config = TRY(config_dir());
  return Entry{config / "autostart" / fmt::format("{}.desktop", desktop_id), std::move(name),
               std::move(program)};
}

error::Result<std::string> entry_text(const Entry& entry) {
  const std::string program = entry.program.string();
  if (program.empty() || !entry.program.is_absolute()) {
    return error::Error::failed(
        fmt::format("cannot start `{}` at login: not an absolute path", program));
  }
  // A newline or other control byte would break the line-based layout of the entry, so both the
  // path and the name are refused before formatting.
  if (has_control_character(program) || has_control_character(entry.name)) {
    return error::Error::failed(
        fmt::format("cannot start `{}` at login: its path holds a control character", program));
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      entry.name, exec_argument(program));
}

error::Result<void> enable(const Entry& entry) {
  // The text is checked and built before any folder or file is touched, so a refused path leaves
  // everything on disk as it was.
  const std::string text = TRY(entry_text(entry));
  std::error_code ec;
  std::filesystem::create_directories(entry.path.parent_path(), ec);
  if (ec) return write_failure(entry, ec.value());
  // Written beside the entry and renamed over it: a reader never sees half an entry.
  std::string temporary = (entry.path.parent_path() / ".quevra-autostart-XXXXXX").string();
  // mkostemp replaces the XXXXXX in place inside temporary's buffer, which then names the file for
  // rename and unlink.
  process::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return write_failure(entry, errno);
  // mkostemp creates the file with mode 0600, so it is opened up to 0644 before writing. The chain
  // stops at the first failing step, and fsync makes the bytes durable before the rename can
  // expose them.
  const bool written =
      ::fchmod(fd.get(), 0644) == 0 && write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
  // errno is saved before fd.reset(), whose close could overwrite it.
  const int failure = errno;
  fd.reset();
  // When the write succeeded, the rename's errno is reported; otherwise the saved code is. Either
  // way the temporary file is unlinked, so nothing is left beside the entry.
  if (!written || ::rename(temporary.c_str(), entry.path.c_str()) != 0) {
    const int code = written ? errno : failure;
    ::unlink(temporary.c_str());
    return write_failure(entry, code);
  }
  return error::ok();
}

error::Result<void> disable(const Entry& entry) {
  // ENOENT means the entry is already absent, which counts as success.
  if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
    return error::Error::failed(fmt::format("cannot remove the autostart entry {}: {}",
                                            entry.path.string(), std::strerror(errno)));
  }
  return error::ok();
}

bool is_enabled(const Entry& entry) {
  std::error_code ec;
  // With the error_code overload, a failure such as a denied permission reads as false instead of
  // throwing. A directory at the path also reads as not enabled.
  return std::filesystem::is_regular_file(entry.path, ec);
}

}  // namespace shell::autostart
