#include "vault/git_calls.hpp"

#include <string_view>

#include <fmt/format.h>

#include "vault/files.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// The files of a repository that `git status`, `git config` and the other runs of the vaults (a
// sync's commit and pull, a refresh's reset) open whenever they exist, relative to its `.git`
// folder; the work tree's own are below.
constexpr std::string_view kGitFiles[] = {
    "HEAD",
    "logs/HEAD",
    "COMMIT_EDITMSG",
    "MERGE_HEAD",
    "MERGE_MSG",
    "ORIG_HEAD",
    "FETCH_HEAD",
    "AUTO_MERGE",
    "commondir",
    "config",
    "index",
    "packed-refs",
    "shallow",
    "info/exclude",
    "info/attributes",
    "info/grafts",
    "objects/info/alternates",
    "objects/info/commit-graph",
    "objects/pack/multi-pack-index",
};
constexpr std::string_view kWorkTreeFiles[] = {".gitignore", ".gitattributes"};

constexpr std::string_view kSymbolicRef = "ref: ";

error::Result<void> ensure_not_special(const std::filesystem::path& path) {
  if (files::entry_type(path, files::Follow::Yes) == files::EntryType::Other) {
    return error::Error::io_message("not a regular file: " + unicode::decode_lossy(path.native()));
  }
  return error::ok();
}

// The loose ref that HEAD names (refs/heads/{branch}) and its log, which `git` reads and writes as
// well.
error::Result<void> ensure_head_ref_not_special(const std::filesystem::path& git_folder) {
  const auto head = files::read(git_folder / "HEAD");
  if (!head || !head->starts_with(kSymbolicRef)) return error::ok();
  const auto ref = unicode::trim(std::string_view(*head).substr(kSymbolicRef.size()));
  if (!ref.starts_with("refs/") || ref.find("..") != std::string_view::npos) return error::ok();
  TRY(ensure_not_special(git_folder / std::string(ref)));
  return ensure_not_special(git_folder / "logs" / std::string(ref));
}

}  // namespace

error::Result<void> ensure_readable_git_metadata(const std::filesystem::path& folder) {
  const auto git_folder = folder / ".git";
  if (!files::is_directory(git_folder)) return error::ok();
  for (const auto name : kGitFiles) TRY(ensure_not_special(git_folder / std::string(name)));
  for (const auto name : kWorkTreeFiles) TRY(ensure_not_special(folder / std::string(name)));
  return ensure_head_ref_not_special(git_folder);
}

error::Result<std::string> run_git(const std::filesystem::path& folder,
                                   const std::vector<std::string>& arguments,
                                   const std::shared_ptr<process::LiveGroups>& live_groups,
                                   std::chrono::seconds limit,
                                   const std::optional<std::string>& token) {
  TRY(ensure_readable_git_metadata(folder));
  return git::run_git_inner(folder, arguments, limit, token, live_groups);
}

}  // namespace vault
