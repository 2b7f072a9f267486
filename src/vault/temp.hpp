#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.hpp"

// The per-user temporary folder `quevra-attachments`, where files are written to be opened with
// the default application. It may lie in a shared folder such as /tmp, so another account must
// not be able to plant or swap what is written there.
namespace vault::temp {

inline constexpr std::string_view ATTACHMENTS_FOLDER = "quevra-attachments";

// TMPDIR when set, else XDG_RUNTIME_DIR, else /tmp.
std::filesystem::path base_from_environment();

// Writes `content` as the file `file_name` (a bare, already checked name) in the attachments
// folder under `base`, creating the folder with its missing parents. The folder is refused when
// it is not a directory owned by this user or is writable by others; the file is created or
// replaced without following a symbolic link at the file itself. Returns the file's path.
error::Result<std::filesystem::path> write_attachment(const std::filesystem::path& base,
                                                      std::string_view file_name,
                                                      std::string_view content);

}  // namespace vault::temp
