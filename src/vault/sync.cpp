#include "vault/sync.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "text/split.hpp"
#include "vault/files.hpp"
#include "vault/git_calls.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// The two-letter codes of `git status --porcelain` for a path left unmerged.
constexpr std::string_view kUnmergedCodes[] = {"DD", "AU", "UD", "UA", "DU", "AA", "UU"};
// The markers git writes around each side of a conflict, at the start of a line and followed by a
// label. "=======" between the sides is no sign of its own: Markdown underlines headings with it.
constexpr std::string_view kConflictMarkers[] = {"<<<<<<<", ">>>>>>>"};
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

SyncOutcome synced(bool pulled) {
  return {SyncOutcomeStatus::Synced, pulled, std::nullopt};
}

bool lists_unmerged(std::string_view status) {
  const auto lines = text::split(status, '\n');
  return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return std::find(std::begin(kUnmergedCodes), std::end(kUnmergedCodes), line.substr(0, 2)) !=
           std::end(kUnmergedCodes);
  });
}

error::Result<std::vector<std::string>> unmerged_paths(
    const std::filesystem::path& vault_folder,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto names =
      TRY(run_git(vault_folder, {"diff", "--name-only", "-z", "--diff-filter=U"}, live_groups));
  std::vector<std::string> paths;
  for (const auto name : text::split(names, '\0')) {
    if (!name.empty()) paths.emplace_back(name);
  }
  return paths;
}

bool is_conflict_marker(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::any_of(std::begin(kConflictMarkers), std::end(kConflictMarkers),
                     [line](std::string_view marker) {
                       return line.starts_with(marker) &&
                              (line.size() == marker.size() || line[marker.size()] == ' ');
                     });
}

bool holds_conflict_markers(std::string_view content) {
  const auto lines = text::split(content, '\n');
  return std::any_of(lines.begin(), lines.end(), is_conflict_marker);
}

// Whether the user has yet to settle the unmerged path: its file still holds git's markers. A file
// that is gone, or is no longer a file, holds none; one that cannot be read, or whose name reached
// here only with its bytes replaced (so it cannot be looked up), cannot be shown to be settled.
bool still_conflicted(const std::filesystem::path& vault_folder, const std::string& path) {
  const auto file = vault_folder / path;
  const auto type = files::entry_type(file, files::Follow::No);
  if (!type) return path.find(kReplacementCharacter) != std::string::npos;
  if (*type != files::EntryType::File) return false;
  const auto content = files::read(file);
  return !content || holds_conflict_markers(*content);
}

// A conflict left in the working tree, as the page is told of a rebase that stopped: git's own
// "CONFLICT" line for each path.
SyncOutcome unresolved(const std::vector<std::string>& paths, bool pulled) {
  std::string text =
      "the remote's changes conflict with edits made during a sync; remove the conflict markers, "
      "then sync again";
  for (const auto& path : paths) text += "\nCONFLICT (content): Merge conflict in " + path;
  return {SyncOutcomeStatus::Conflict, pulled, error::Error::git(std::move(text)).display()};
}

// Commits every change of the working tree. While a path of an earlier conflict still holds its
// markers nothing is staged, so that they can never reach a commit: the conflict is the outcome.
// Once they are gone, staging marks the paths resolved.
error::Result<std::optional<SyncOutcome>> commit_changes(
    const std::filesystem::path& vault_folder, std::string_view message,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto status = TRY(run_git(vault_folder, {"status", "--porcelain"}, live_groups));
  if (unicode::trim(status).empty()) return std::optional<SyncOutcome>();
  if (lists_unmerged(status)) {
    auto paths = TRY(unmerged_paths(vault_folder, live_groups));
    std::erase_if(paths,
                  [&](const std::string& path) { return !still_conflicted(vault_folder, path); });
    if (!paths.empty()) return std::optional<SyncOutcome>(unresolved(paths, false));
  }
  TRY(run_git(vault_folder, {"add", "-A"}, live_groups));
  TRY(run_git(vault_folder, {"commit", "-m", std::string(message)}, live_groups));
  return std::optional<SyncOutcome>();
}

}  // namespace

boost::json::value to_json(const SyncOutcome& outcome) {
  boost::json::object object;
  object["status"] = outcome.status == SyncOutcomeStatus::Synced ? "synced" : "conflict";
  object["pulled"] = outcome.pulled;
  object["message"] =
      outcome.message ? boost::json::value(*outcome.message) : boost::json::value(nullptr);
  return object;
}

bool rebase_in_progress(const std::filesystem::path& vault_folder) {
  return files::exists(vault_folder / ".git" / "rebase-merge") ||
         files::exists(vault_folder / ".git" / "rebase-apply");
}

error::Result<SyncOutcome> sync_vault_blocking(
    const std::filesystem::path& vault_folder, std::string_view message,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  if (unicode::trim(message).empty()) {
    return error::Error::refused("commit message must not be empty");
  }
  if (auto conflict = TRY(commit_changes(vault_folder, message, live_groups))) return *conflict;
  const bool has_origin =
      run_git(vault_folder, {"config", "--get", "remote.origin.url"}, live_groups).has_value();
  const auto old_head = run_git(vault_folder, {"rev-parse", "HEAD"}, live_groups);
  // A repository without commits, or without a remote, has nothing to exchange.
  if (!old_head || !has_origin) return synced(false);

  if (auto pull = run_git(vault_folder, {"pull", "--rebase", "--autostash"}, live_groups); !pull) {
    if (!rebase_in_progress(vault_folder)) return std::move(pull).error();
    if (auto abort = run_git(vault_folder, {"rebase", "--abort"}, live_groups); !abort) {
      return error::Error::git(
          fmt::format("rebase conflict, and abort also failed: {}", abort.error().display()));
    }
    return SyncOutcome{SyncOutcomeStatus::Conflict, false, pull.error().display()};
  }
  const auto new_head = TRY(run_git(vault_folder, {"rev-parse", "HEAD"}, live_groups));
  // A document written while the pull fetched is stashed and put back after the rebase; when it
  // clashes with the remote's changes git still succeeds, and leaves the file with its markers.
  if (const auto paths = TRY(unmerged_paths(vault_folder, live_groups)); !paths.empty()) {
    return unresolved(paths, new_head != *old_head);
  }
  const auto ahead = run_git(vault_folder, {"rev-list", "--count", "@{u}..HEAD"}, live_groups);
  if (!ahead || *ahead != "0") TRY(run_git(vault_folder, {"push", "origin", "HEAD"}, live_groups));
  return synced(new_head != *old_head);
}

}  // namespace vault
