#include "vault/history.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "text/split.hpp"
#include "vault/git_calls.hpp"
#include "vault/paths.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// Fields and commits are ended by NUL, the one byte no subject or name can hold, so a teammate's
// subject cannot shift the fields of its own commit or of those after it.
constexpr std::string_view kLogFormat = "--format=%H%x00%s%x00%an%x00%aI";
constexpr std::size_t kFieldsPerCommit = 4;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

boost::json::value to_json(const DocCommitEntry& entry) {
  boost::json::object object;
  object["sha"] = entry.sha;
  object["message"] = entry.message;
  object["authorName"] = entry.author_name;
  object["authorDate"] = entry.author_date;
  return object;
}

error::Result<void> validate_commit_sha(std::string_view sha) {
  if (sha.size() < 4 || sha.size() > 40 || !std::all_of(sha.begin(), sha.end(), is_hex_digit)) {
    return error::Error::refused(fmt::format("invalid commit sha: {}", sha));
  }
  return error::ok();
}

error::Result<std::vector<DocCommitEntry>> doc_history_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view path,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  const auto relative = unicode::decode_lossy(TRY(sanitize_vault_file_path(path)));
  const auto log =
      TRY(run_git(folder, {"log", "-z", std::string(kLogFormat), "--", relative}, live_groups));
  auto fields = text::split(log, '\0');
  // Each commit ends with a NUL of its own: the last one leaves an empty text behind.
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  std::vector<DocCommitEntry> entries;
  for (std::size_t i = 0; i + kFieldsPerCommit <= fields.size(); i += kFieldsPerCommit) {
    entries.push_back({std::string(fields[i]), std::string(fields[i + 1]),
                       std::string(fields[i + 2]), std::string(fields[i + 3])});
  }
  return entries;
}

error::Result<std::optional<std::string>> read_doc_at_ref_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view path,
    std::string_view commit_sha, const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  const auto relative = TRY(sanitize_doc_path(path));
  TRY(validate_commit_sha(commit_sha));
  const auto object = fmt::format("{}:{}", commit_sha, unicode::decode_lossy(relative));
  // A failed test means no such document there; a test that never ran means nothing. Only a file
  // is a document: at a commit where the path is a folder, `show` would answer its listing.
  auto type = run_git(folder, {"cat-file", "-t", object}, live_groups);
  if (!type) {
    if (git::is_spawn_failure(type.error())) return std::move(type).error();
    return std::optional<std::string>();
  }
  if (*type != "blob") return std::optional<std::string>();
  return std::optional<std::string>(TRY(run_git(folder, {"show", object}, live_groups)));
}

}  // namespace vault
