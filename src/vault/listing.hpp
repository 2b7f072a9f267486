#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "process/live_groups.hpp"
#include "shell/json_text.hpp"
#include "vault/root.hpp"

// What a vault holds, as `git` names it: tracked files and untracked ones that no ignore rule
// excludes.
namespace vault {

// One entry under docs/.
struct DocEntry {
  std::string path;                 // vault-relative, beginning "docs/"
  std::optional<std::string> body;  // the whole text of a Markdown entry
  std::int64_t updated_ms = 0;      // modification time; 0 when unknown or before the epoch
  friend bool operator==(const DocEntry&, const DocEntry&) = default;
};

// {"path", "body", "updatedMs"}.
boost::json::value to_json(const DocEntry& entry);

// The JSON array of the entries, written as text straight from them: a listing carries every
// document's text, and is too large to build as a JSON value first.
error::Result<shell::JsonText> to_json_text(const std::vector<DocEntry>& entries);

// Every Markdown document, canvas file and attachment of the vault, sorted by the lower-cased
// path with equal keys in `git`'s order, without repeats. Serves `list_documents` and the MCP
// tool that lists documents.
error::Result<std::vector<std::string>> list_documents_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// The entries under docs/ (folder markers `.gitkeep` included) with their times and, for
// Markdown documents, their texts. A document that cannot be read is left out with a line on
// standard error.
error::Result<std::vector<DocEntry>> list_doc_entries_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// The entries of list_doc_entries_blocking as to_json_text writes them, each document's text
// written into the answer as it is read, by the thread that read it, without keeping the entries.
error::Result<shell::JsonText> list_doc_entries_json_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// The ordering of both listings: stable by the lower-cased path, compared byte by byte, then
// without entries equal to the one before.
void sort_listing(std::vector<std::string>& paths);

}  // namespace vault
