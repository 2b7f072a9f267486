#include "vault/scratch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "vault/beneath.hpp"
#include "vault/files.hpp"
#include "vault/unicode.hpp"

namespace vault::scratch {

namespace {

constexpr std::string_view kExcludeLine = ".quevra-write-*";

bool has_line(std::string_view text, std::string_view wanted) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (unicode::trim(text.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

error::Result<void> append_exclude_line(const std::filesystem::path& exclude,
                                        std::string_view before) {
  TRY(files::create_directories(exclude.parent_path()));
  files::FileDescriptor fd(::open(
      exclude.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) return error::Error::io_errno(errno);
  const bool ends_line = before.empty() || before.back() == '\n';
  TRY(files::write_synced(fd, fmt::format("{}# scratch files of Quevra's writes in progress\n{}\n",
                                          ends_line ? "" : "\n", kExcludeLine)));
  if (fd.close() != 0) return error::Error::io_errno(errno);
  return error::ok();
}

// Keeps the scratch files beside their targets out of `git status` and `git add`, the app's own
// runs and the user's, through the repository's local exclude file (never committed).
error::Result<void> exclude_from_git(const std::filesystem::path& git_folder) {
  const auto exclude = git_folder / "info" / "exclude";
  const auto current = TRY(files::read_if_exists(exclude));
  if (current && has_line(*current, kExcludeLine)) return error::ok();
  return append_exclude_line(exclude, current.value_or(""));
}

error::Result<void> replace_beside(const std::filesystem::path& vault_folder,
                                   const files::Place& place, std::string_view content,
                                   const files::Check& check, files::Overwrite overwrite) {
  const auto git_folder = vault_folder / ".git";
  if (auto excluded = exclude_from_git(git_folder); !excluded) {
    // The write itself still goes ahead: losing the user's text would be worse than a scratch
    // file git may see for a moment.
    std::fprintf(stderr, "%s\n",
                 fmt::format("could not keep scratch files out of git in {}: {}",
                             unicode::decode_lossy(git_folder.native()), excluded.error().display())
                     .c_str());
  }
  const files::Scratch beside{place.folder, kBesidePrefix};
  files::remove_stale_scratch_files(beside, kStaleAfter);
  return files::replace(place, content, beside, check, overwrite);
}

// The vault's `.git` folder, which may be a link to the repository elsewhere: the app's own
// scratch place, never a path a caller names.
files::FileDescriptor open_git_folder(const files::FileDescriptor& vault) {
  return files::FileDescriptor(
      ::openat(vault.get(), ".git", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

error::Result<void> replace_in_vault(const std::filesystem::path& vault_folder,
                                     const files::FileDescriptor& vault, const files::Place& place,
                                     std::string_view content, const files::Check& check,
                                     files::Overwrite overwrite) {
  const auto git = open_git_folder(vault);
  if (git.valid() && files::maybe_same_file_system(git, place.folder)) {
    const files::Scratch in_git{git, kGitPrefix};
    files::remove_stale_scratch_files(in_git, kStaleAfter);
    auto replaced = files::replace(place, content, in_git, check, overwrite);
    // Two mounts of one device share its number, and a rename between them still fails.
    if (replaced || replaced.error() != error::Error::io_errno(EXDEV)) return replaced;
  }
  return replace_beside(vault_folder, place, content, check, overwrite);
}

void remove_stale(const std::filesystem::path& vault_folder) {
  const auto vault = files::open_folder(vault_folder);
  if (!vault) return;
  const auto git = open_git_folder(*vault);
  if (git.valid()) files::remove_stale_scratch_files({git, kGitPrefix}, kStaleAfter);
}

}  // namespace vault::scratch
