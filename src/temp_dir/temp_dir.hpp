#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error/error.hpp"

// Folders of this app in the per-user temporary folder, where files are written to be opened by
// another program. The base may be a shared folder such as /tmp, so another account must not be
// able to plant or swap what is written there.
namespace temp_dir {

// TMPDIR when set, else XDG_RUNTIME_DIR, else /tmp.
std::filesystem::path base_from_environment();

// The permission bits of a written file.
struct FileMode {
  mode_t bits = 0666;
  // Set exactly, whatever the umask and a replaced file had; otherwise the umask applies to a
  // new file and a replaced file keeps its own bits.
  bool exact = false;
};

// Writes `content` as the file `file_name` (a bare name) in `folder`, creating the folder with
// its missing parents, and returns the file's path. The folder is refused with Error::Failed
// "refusing the temporary folder {folder}: …" when it is a symbolic link, not a directory, not
// owned by this user or writable by others; the file is created or replaced without following a
// symbolic link at the file itself (Error::Io ELOOP). A NUL byte in the folder or the name is
// Error::Io "file name contained an unexpected NUL byte".
error::Result<std::filesystem::path> write_file(const std::filesystem::path& folder,
                                                std::string_view file_name,
                                                std::string_view content, FileMode mode = {});

}  // namespace temp_dir
