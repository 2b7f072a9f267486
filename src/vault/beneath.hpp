#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "error/error.hpp"
#include "vault/files.hpp"

// Paths inside a vault, resolved from the vault folder's descriptor by the kernel in one step
// that follows no symbolic link and cannot leave the folder (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS). A link that another program puts on the way between a check and the use
// then fails the use (Error::Io ELOOP) instead of leading it out of the vault.
namespace vault::files {

// Opens `relative` (a sanitised, "/"-separated path) below `folder` with the flags of open(2).
error::Result<FileDescriptor> open_beneath(const FileDescriptor& folder,
                                           const std::string& relative, int flags, mode_t mode = 0);

// The folder that holds an entry of the vault, open, and the entry's name in it.
struct Place {
  FileDescriptor folder{-1};
  std::string name;
};

enum class Parents { Existing, Create };

// The place of `relative` below the vault's folder `vault`. With Parents::Create the missing
// folders on the way are made (0777 less the umask), each synced into the folder that holds it, so
// that a file written into them survives a power cut with its folders.
error::Result<Place> place_beneath(const FileDescriptor& vault, const std::string& relative,
                                   Parents parents);

// The place's entry, open with the flags of open(2) (O_NOFOLLOW added).
error::Result<FileDescriptor> open_at(const Place& place, int flags, mode_t mode = 0);

// The metadata of the place's entry itself, or nothing when it does not exist (other failures
// are errors).
error::Result<std::optional<struct stat>> stat_at(const Place& place);

// Syncs the folder's entries (new names, renames, removals) to the disk.
error::Result<void> sync_folder(const FileDescriptor& folder);

}  // namespace vault::files
