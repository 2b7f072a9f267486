/*
 * Builds the list of local vaults. It reads the vault root directory, keeps the entries that hold
 * a `.git` directory, and reads each one through `git status` and the origin URL, with several
 * reads in flight at once. Vaults that fail are dropped with a line on standard error. The rest
 * are ordered stably by lower-cased name. Also writes a record, or a list of them, as JSON, and
 * gives the JSON Schema of one record.
 */
#include "vault/records.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "vault/files.hpp"
#include "vault/git_calls.hpp"
#include "vault/in_order.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// The porcelain v2 header line whose remainder is the current branch name.
constexpr std::string_view kBranchHeader = "# branch.head ";
constexpr std::size_t kListingThreads = 8;

// Deleter for unique_ptr, so the directory handle is closed on every return of read_entries,
// including the error returns.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The lines of `text`, a carriage return before a line feed dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return that precedes a real line feed is dropped, so "a\r\nb\r" yields "a"
    // and "b\r". A final "\n" adds no empty last line.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The entries of the vault root, in the order the system returns them.
error::Result<std::vector<std::string>> read_entries(const std::filesystem::path& root) {
  // Refused up front because c_str() would silently cut the path at the NUL.
  if (files::has_nul(root)) return files::nul_in_path();
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(root.c_str()));
  if (!directory) return error::Error::io_errno(errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; resetting errno first is the only way
    // to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (!entry) {
      if (errno != 0) return error::Error::io_errno(errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

}  // namespace

boost::json::value to_json(const LocalVault& vault) {
  boost::json::object object;
  object["name"] = vault.name;
  object["path"] = vault.path;
  object["branch"] = vault.branch;
  // The key is written even when there is no URL, as JSON null.
  object["remoteUrl"] =
      vault.remote_url ? boost::json::value(*vault.remote_url) : boost::json::value(nullptr);
  object["isDirty"] = vault.is_dirty;
  return object;
}

boost::json::value to_json(const std::vector<LocalVault>& vaults) {
  boost::json::array array;
  array.reserve(vaults.size());
  for (const auto& vault : vaults) array.push_back(to_json(vault));
  return array;
}

boost::json::object local_vault_schema() {
  boost::json::object schema;
  schema["type"] = "object";
  boost::json::object properties;
  properties["name"] = {{"type", "string"}};
  properties["path"] = {{"type", "string"}};
  properties["branch"] = {{"type", "string"}};
  properties["remoteUrl"] = {{"type", boost::json::array{"string", "null"}}};
  properties["isDirty"] = {{"type", "boolean"}};
  schema["properties"] = std::move(properties);
  // remoteUrl is left out of required, and its type allows null.
  schema["required"] = boost::json::array{"name", "path", "branch", "isDirty"};
  schema["description"] =
      "ローカルにクローン済みの docs vault。TS 側 `LocalVault`（entities/vault）と 1:1 対応。";
  return schema;
}

error::Result<LocalVault> read_vault(const std::filesystem::path& folder,
                                     const std::shared_ptr<process::LiveGroups>& live_groups,
                                     std::chrono::seconds limit) {
  const std::string name = folder.filename().native();
  if (name.empty() || !unicode::is_valid_utf8(name)) {
    return error::Error::failed("vault directory has no valid name");
  }
  const auto status =
      TRY(run_git(folder, {"status", "--porcelain=v2", "--branch"}, live_groups, limit));
  // The branch keeps "(unknown)" unless a branch.head line appears, and is_dirty stays false
  // unless a change line appears.
  LocalVault vault{name, unicode::decode_lossy(folder.native()), "(unknown)", std::nullopt, false};
  for (const auto line : lines_of(status)) {
    // This test must come before the generic "#" test below, or the branch header would be skipped
    // like the other header lines.
    if (line.substr(0, kBranchHeader.size()) == kBranchHeader) {
      vault.branch = std::string(unicode::trim(line.substr(kBranchHeader.size())));
    } else if (!line.empty() && line.front() == '#') {
      continue;
    } else if (!unicode::trim(line).empty()) {
      // Any non-blank line that is not a header is a change or untracked entry, which is enough to
      // mark the vault dirty.
      vault.is_dirty = true;
    }
  }
  // A failed lookup, such as no origin remote, leaves remote_url empty instead of failing the
  // read.
  if (auto url = run_git(folder, {"config", "--get", "remote.origin.url"}, live_groups, limit)) {
    vault.remote_url = std::move(url).value();
  }
  return vault;
}

error::Result<std::vector<LocalVault>> list_vaults_blocking(
    const AppDataDir& data, const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto root = TRY(vaults_root(data));
  const auto names = TRY(read_entries(root));
  std::vector<std::filesystem::path> folders;
  for (const auto& name : names) {
    // is_directory is used, so a name that is a plain file, or a folder without `.git`, is
    // skipped.
    if (files::is_directory(root / name / ".git")) folders.push_back(root / name);
  }
  // Each read mostly waits on two `git` runs, so several go on at once; the records and the lines
  // keep the order of the directory read.
  auto records = map_each_in_order(folders, kListingThreads, [&live_groups](const auto& folder) {
    return read_vault(folder, live_groups, VAULT_LISTING_TIMEOUT);
  });
  std::vector<LocalVault> vaults;
  for (std::size_t i = 0; auto& vault : records) {
    // folders and records are paired by position, so the error message names the folder whose read
    // failed.
    const auto& folder = folders[i++];
    if (!vault) {
      std::fprintf(stderr, "%s\n",
                   fmt::format("skipping unreadable vault {}: {}",
                               unicode::decode_lossy(folder.native()), vault.error().display())
                       .c_str());
      continue;
    }
    vaults.push_back(std::move(vault).value());
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(vaults.size());
  for (std::size_t i = 0; i < vaults.size(); ++i)
    keys.emplace_back(unicode::to_lower(vaults[i].name), i);
  // Sorting (lower-cased name, index) pairs by name only, and stably, keeps directory order among
  // equal keys. For example, "beta", "Alpha", "alpha" gives keys beta/0, alpha/1, alpha/2, so the
  // result is Alpha, alpha, beta.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LocalVault> sorted;
  sorted.reserve(vaults.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(vaults[index]));
  return sorted;
}

}  // namespace vault
