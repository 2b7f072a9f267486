#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "process/live_groups.hpp"
#include "vault/root.hpp"

namespace vault {

// One commit that touched a file.
struct DocCommitEntry {
  std::string sha;
  std::string message;  // the subject line
  std::string author_name;
  std::string author_date;  // strict ISO 8601
  friend bool operator==(const DocCommitEntry&, const DocCommitEntry&) = default;
};

// {"sha", "message", "authorName", "authorDate"}.
boost::json::value to_json(const DocCommitEntry& entry);

// From 4 to 40 ASCII hexadecimal digits.
error::Result<void> validate_commit_sha(std::string_view sha);

// The commits that touched a document or an attachment, newest first (renames not followed).
error::Result<std::vector<DocCommitEntry>> doc_history_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view path,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// The document's text at a commit (trimmed, as `git` output is), or nothing when the document
// or the commit does not exist.
error::Result<std::optional<std::string>> read_doc_at_ref_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view path,
    std::string_view commit_sha, const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace vault
