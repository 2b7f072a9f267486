#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

// Plain file-system work for the vault operations. Every function refuses a path holding a NUL
// byte with Error::Io "file name contained an unexpected NUL byte" (examining functions answer
// "cannot be examined"), so a path is never cut short at a NUL by the system call.
namespace vault::files {

// An open file descriptor, closed when the owner goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) (void)close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, so that a failing close (a late write error) can be reported.
  int close();

 private:
  int fd_;
};

// Writes all of `content` to the descriptor and syncs it to the disk.
error::Result<void> write_synced(const FileDescriptor& fd, std::string_view content);

struct Place;

enum class Follow { No, Yes };
enum class EntryType { File, Directory, Symlink, Other };

// The type of the entry, or nothing when it cannot be examined (missing, unreadable, NUL).
std::optional<EntryType> entry_type(const std::filesystem::path& path, Follow follow);

bool is_directory(const std::filesystem::path& path);     // links followed
bool is_regular_file(const std::filesystem::path& path);  // links followed
bool exists(const std::filesystem::path& path);           // links followed

// The modification time in milliseconds since the epoch (links followed); 0 when it cannot be
// read or lies before the epoch.
std::int64_t modified_ms(const std::filesystem::path& path);

// The whole content of a file.
error::Result<std::string> read(const std::filesystem::path& path);
// The same, or nothing when the file does not exist.
error::Result<std::optional<std::string>> read_if_exists(const std::filesystem::path& path);
// The whole content, which must be UTF-8 text.
error::Result<std::string> read_text(const std::filesystem::path& path);

// A text file's content with its modification time.
struct TextFile {
  std::string text;
  std::int64_t modified_ms = 0;
};
// A folder held open, for reading the files under it by their paths relative to it.
error::Result<FileDescriptor> open_folder(const std::filesystem::path& path);

// A regular file open for reading, with its metadata.
struct OpenedFile {
  FileDescriptor fd{-1};
  struct stat info {};
};

enum class Missing { Fails, Nothing };

// The file at `relative` below `folder`, resolved as open_beneath does (a symbolic link anywhere
// on the way is Error::Io ELOOP), when it is a regular file: anything else (a FIFO, a device, a
// socket, a folder) is refused before a byte is read, naming it as `shown`, and the open never
// waits. With Missing::Nothing a missing file answers an empty descriptor.
error::Result<OpenedFile> open_regular_beneath(const FileDescriptor& folder,
                                               const std::string& relative, Missing missing,
                                               std::string_view shown);

// The whole content of the opened file.
error::Result<std::string> read_all(const OpenedFile& file);

// Reads into `content` (replacing what it held, its memory reused) the whole content of the file
// at `relative` under `folder` (open_regular_beneath) and answers its modification time as
// modified_ms does. The content's encoding is not examined.
error::Result<std::int64_t> read_beneath_into(const FileDescriptor& folder,
                                              const std::string& relative, std::string& content);

// The modification time of the entry at `relative` below `folder`, resolved as open_beneath
// does; 0 when it cannot be read or lies before the epoch.
std::int64_t modified_ms_beneath(const FileDescriptor& folder, const std::string& relative);

// Where a replacement is written before it is renamed over its file: a folder on the file's
// file system, and the start of the scratch file's name (the rest is 16 random hex digits).
struct Scratch {
  const FileDescriptor& folder;
  std::string_view prefix;
};

// What must hold of the file's place just before the rename puts the new content there: its
// error ends the write and leaves the file as it is.
using Check = std::function<error::Result<void>(const Place&)>;

// Whether the rename may replace an entry at the place. With Never an entry that appears after
// the check is never replaced: the check is asked again and its error answered.
enum class Overwrite { Allowed, Never };

// Replaces the place's file with one holding `content`: written and synced as a new file in the
// scratch folder, then renamed over the file, and the file's folder synced, so that once this
// answers the new content survives a power cut. The entry is replaced and never the inode
// behind it (a hard link to a file elsewhere leaves that file alone), and a crash leaves the old
// content or the new one, never a part. An existing regular file the process may not write is
// refused as writing it in place would be (Error::Io EACCES, EPERM, EROFS), since the rename
// itself asks only for the folder. An existing file's permission bits are kept; a new file gets
// 0666 less the umask. A symbolic link at the file is replaced, not followed. The scratch file is
// held under an exclusive lock (flock) from its creation to the rename, which tells a write in
// progress from one that was cut short. A scratch folder on another file system than the file
// fails with Error::Io EXDEV and leaves nothing behind.
error::Result<void> replace(const Place& place, std::string_view content, const Scratch& scratch,
                            const Check& check = {}, Overwrite overwrite = Overwrite::Allowed);

// Removes the scratch files that writes left in the scratch folder when they were cut short (a
// crash, a kill, an exec): entries named by the prefix and 16 hex digits that are regular files
// of this user, older than `min_age`, and held by no one. Every failure is ignored.
void remove_stale_scratch_files(const Scratch& scratch, std::chrono::seconds min_age);

// True unless both folders can be examined and lie on different devices.
bool maybe_same_file_system(const FileDescriptor& a, const FileDescriptor& b);

// Creates the folder and all its missing parents; success when it exists.
error::Result<void> create_directories(const std::filesystem::path& path);

// Removes the entry `name` of `folder` with everything under it, through descriptors and the
// `*at` calls only: a symbolic link met anywhere is removed itself, never followed. Every failure
// is ignored.
void remove_all_at(const FileDescriptor& folder, const std::string& name);

// Removes everything in the folder, keeping the folder itself, as remove_all_at does.
void clear_folder_at(const FileDescriptor& folder);

// The names in the folder, without "." and ".."; nothing when it cannot be read.
std::vector<std::string> names_in(const FileDescriptor& folder);

// The error of a path that holds a NUL byte.
error::Error nul_in_path();
// The error of text content that is not UTF-8.
error::Error not_utf8();
bool has_nul(const std::filesystem::path& path);

}  // namespace vault::files
