#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "git/git.hpp"
#include "process/live_groups.hpp"
#include "vault/root.hpp"

namespace vault {

// One local vault, as listed to the web application and to MCP clients.
struct LocalVault {
  std::string name;
  std::string path;    // absolute, as UTF-8 (ill-formed bytes replaced)
  std::string branch;  // "(unknown)" when `git` names none
  std::optional<std::string> remote_url;
  bool is_dirty = false;
  friend bool operator==(const LocalVault&, const LocalVault&) = default;
};

// {"name", "path", "branch", "remoteUrl" (null when absent), "isDirty"}.
boost::json::value to_json(const LocalVault& vault);
boost::json::value to_json(const std::vector<LocalVault>& vaults);

// The JSON Schema (2020-12) of a LocalVault, for the items of a structured MCP result.
boost::json::object local_vault_schema();

// The limit of each `git` run that reads a vault for the vault list. A vault that `git` cannot
// read in that time (it waits on a FIFO, say) is left out like one it cannot read at all, so that
// it never holds back the list of the others.
inline constexpr std::chrono::seconds VAULT_LISTING_TIMEOUT{5};

// The record of one vault folder, from `git status` and the `origin` URL, each run under `limit`.
error::Result<LocalVault> read_vault(const std::filesystem::path& folder,
                                     const std::shared_ptr<process::LiveGroups>& live_groups,
                                     std::chrono::seconds limit = git::GIT_TIMEOUT);

// Every vault under the vault root, sorted by the lower-cased name (stable). The vaults are read
// side by side, each under VAULT_LISTING_TIMEOUT; a vault that cannot be read is left out with a
// line on standard error. Serves `list_vaults` and the MCP tool that lists vaults.
error::Result<std::vector<LocalVault>> list_vaults_blocking(
    const AppDataDir& data, const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace vault
