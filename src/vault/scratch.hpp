#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "error/error.hpp"
#include "vault/beneath.hpp"
#include "vault/files.hpp"

// Where a vault's writes make their new files before renaming them into place.
namespace vault::scratch {

// The scratch files in the vault's `.git`, where git never looks for work-tree files.
inline constexpr std::string_view kGitPrefix = "quevra-write-";
// The scratch files beside their target, for a vault whose `.git` lies on another file system:
// hidden from the listings, and kept out of git by a line in `.git/info/exclude`.
inline constexpr std::string_view kBesidePrefix = ".quevra-write-";
// How long a scratch file must have been left untouched before a sweep may take it for the
// remains of a write that was cut short.
inline constexpr std::chrono::seconds kStaleAfter{30};

// Replaces the file at `place` in the vault at `vault_folder` (open as `vault`) with `content`
// (files::replace), through a scratch file on the file's own file system: in `.git` when that is
// on it, else beside the file. Scratch files that earlier writes left where this one makes its
// own are removed first.
error::Result<void> replace_in_vault(const std::filesystem::path& vault_folder,
                                     const files::FileDescriptor& vault, const files::Place& place,
                                     std::string_view content, const files::Check& check = {},
                                     files::Overwrite overwrite = files::Overwrite::Allowed);

// Removes the scratch files that writes cut short (a crash, a kill, an exec mid-write) left in the
// vault's `.git`; never one of a write in progress.
void remove_stale(const std::filesystem::path& vault_folder);

}  // namespace vault::scratch
