/*
 * Clears what an interrupted run left: first the stale clone stages under the vaults' root, then
 * the stale scratch files of each folder there holding a `.git` folder.
 */
#include "vault/leftovers.hpp"

#include <system_error>

#include "vault/clone_stage.hpp"
#include "vault/files.hpp"
#include "vault/scratch.hpp"

namespace vault {

void remove_leftovers_blocking(const AppDataDir& data) {
  const auto root = vaults_root(data);
  if (!root) return;
  remove_stale_clone_stages(*root);
  std::error_code ignored;
  // With an error code, a root that cannot be opened leaves the iterator empty instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(*root, ignored)) {
    if (files::is_directory(entry.path() / ".git")) scratch::remove_stale(entry.path());
  }
}

}  // namespace vault
