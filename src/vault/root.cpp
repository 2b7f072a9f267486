/*
 * Resolves the vaults folder under the application data folder, creating it as needed, and the
 * folder of one valid, git-holding vault.
 */
#include "vault/root.hpp"

#include <fmt/format.h>

#include "vault/files.hpp"
#include "vault/paths.hpp"

namespace vault {

error::Result<std::filesystem::path> vaults_root(const AppDataDir& data) {
  // An empty folder is refused because joining "vaults" onto it would give a relative path.
  if (data.folder().empty()) {
    return error::Error::failed(
        "failed to resolve app data dir: the application data folder is unknown");
  }
  auto root = data.folder() / "vaults";
  TRY(files::create_directories(root));
  return root;
}

error::Result<std::filesystem::path> vault_dir(const AppDataDir& data, std::string_view name) {
  TRY(validate_vault_name(name));
  auto folder = TRY(vaults_root(data)) / std::string(name);
  if (!files::is_directory(folder / ".git")) {
    return error::Error::refused(fmt::format("vault not found: {}", name));
  }
  return folder;
}

}  // namespace vault
