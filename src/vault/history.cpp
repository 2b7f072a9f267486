#include "vault/history.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "vault/git_calls.hpp"
#include "vault/paths.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

constexpr char kUnitSeparator = '\x1f';

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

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
      TRY(run_git(folder, {"log", "--format=%H%x1f%s%x1f%an%x1f%aI", "--", relative}, live_groups));
  std::vector<DocCommitEntry> entries;
  for (auto line : split(log, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fields = split(line, kUnitSeparator);
    if (line.empty() || fields.size() != 4) continue;
    entries.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                       std::string(fields[3])});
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
  // A failed test means no such document there; a test that never ran means nothing.
  if (auto exists = run_git(folder, {"cat-file", "-e", object}, live_groups); !exists) {
    if (git::is_spawn_failure(exists.error())) return std::move(exists).error();
    return std::optional<std::string>();
  }
  return std::optional<std::string>(TRY(run_git(folder, {"show", object}, live_groups)));
}

}  // namespace vault
