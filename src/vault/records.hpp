#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "error/error.hpp"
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

// The record of one vault folder, from `git status` and the `origin` URL.
error::Result<LocalVault> read_vault(const std::filesystem::path& folder,
                                     const std::shared_ptr<process::LiveGroups>& live_groups);

// Every vault under the vault root, sorted by the lower-cased name (stable). A vault that
// cannot be read is left out with a line on standard error. Serves `list_vaults` and the MCP
// tool that lists vaults.
error::Result<std::vector<LocalVault>> list_vaults_blocking(
    const AppDataDir& data, const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace vault
