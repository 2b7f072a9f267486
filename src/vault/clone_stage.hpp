#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "vault/files.hpp"

namespace vault {

// The hidden folder of the vault root in which clones are made: on the vaults' own file system,
// so that a finished clone moves into place in one rename, and one level too deep for the vault
// list, which takes only a direct child of the root with a `.git` for a vault.
inline constexpr std::string_view kCloneStages = ".cloning";

// The folder in which one clone of a vault name is made, `.cloning/{name}`, held under an
// exclusive lock (flock) for as long as the clone runs. The lock ends with the process however it
// ends, so a stage whose lock can be taken is the remains of a clone that was killed or lost its
// machine. Going, the stage is removed with whatever is left in it. Everything in `.cloning` is
// reached through descriptors opened without following links.
class CloneStage {
 public:
  // Claims the stage of `name` under the vault root: nothing when a clone of that name is
  // running; the remains of an earlier clone are cleared.
  static error::Result<std::optional<CloneStage>> claim(const std::filesystem::path& root,
                                                        std::string_view name);

  CloneStage(CloneStage&&) noexcept = default;
  CloneStage& operator=(CloneStage&&) = delete;
  ~CloneStage();

  // Where `git clone` runs; it makes the clone in the folder of the vault's name there.
  const std::filesystem::path& folder() const { return folder_; }

  // Moves the finished clone into the vault root under its name, never over anything that is
  // there: false then.
  error::Result<bool> publish(const std::filesystem::path& root) const;

 private:
  CloneStage(files::FileDescriptor stages, files::FileDescriptor lock, std::filesystem::path folder,
             std::string name)
      : stages_(std::move(stages)),
        lock_(std::move(lock)),
        folder_(std::move(folder)),
        name_(std::move(name)) {}

  files::FileDescriptor stages_;
  files::FileDescriptor lock_;
  std::filesystem::path folder_;
  std::string name_;
};

// Removes every stage no running clone holds: what clones that were killed or lost power left. A
// clone of the same name asked for meanwhile waits for the stage to be moved out of its name
// instead of being refused.
void remove_stale_clone_stages(const std::filesystem::path& root);

}  // namespace vault
