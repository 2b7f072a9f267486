#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error/error.hpp"

// Folders of this app in the per-user temporary folder, where files are written to be opened by
// another program. The base may be a shared folder such as /tmp, so another account must be able
// neither to read what is written there nor to plant or swap it.
namespace temp_dir {

// TMPDIR when set, else XDG_RUNTIME_DIR, else /tmp.
std::filesystem::path base_from_environment();

// The folder `name` of this user under `base`: `name` itself where the base is the user's own,
// `name-{uid}` where others may make entries in it (a base of another account, or one writable
// by others, such as /tmp), so that users do not take each other's folder.
std::filesystem::path user_folder(const std::filesystem::path& base, std::string_view name);

// The permission bits of a written file.
struct FileMode {
  mode_t bits = 0600;
  // Set exactly, whatever the umask and a replaced file had; otherwise the umask applies to a
  // new file and a replaced file keeps its own bits.
  bool exact = true;
};

// Writes `content` as the file `file_name` (a bare name) in `folder`, creating the folder (0700)
// with its missing parents, and returns the file's path. The folder is the user's alone: one this
// user made with wider bits is narrowed to 0700; one that is a symbolic link, not a directory,
// not owned by this user or writable by others is refused with Error::Failed "refusing the
// temporary folder {folder}: …", unless it stands in a folder others may write into (as /tmp),
// where anyone could have made it: the file then goes into a new folder of this user beside it,
// named `{folder}-` and six random characters. The file is created or replaced without following
// a symbolic link at the file itself (Error::Io ELOOP). A NUL byte in the folder or the name is
// Error::Io "file name contained an unexpected NUL byte".
error::Result<std::filesystem::path> write_file(const std::filesystem::path& folder,
                                                std::string_view file_name,
                                                std::string_view content, FileMode mode = {});

}  // namespace temp_dir
