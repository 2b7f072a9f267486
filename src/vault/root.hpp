#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.hpp"
#include "shell/app.hpp"

namespace vault {

// Where the application keeps its data: the only thing the vault operations need of the
// application handle. Made from the app (`vault::vault_dir(app, name)`) or from a folder.
class AppDataDir {
 public:
  AppDataDir(const shell::App& app) : folder_(app.app_data_dir()) {}
  explicit AppDataDir(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The folder that holds every vault, created with its missing parents on every call.
error::Result<std::filesystem::path> vaults_root(const AppDataDir& data);

// The folder of the vault `name`: the name must be valid and the folder must hold a `.git`
// directory (links followed), else "vault not found: {name}".
error::Result<std::filesystem::path> vault_dir(const AppDataDir& data, std::string_view name);

}  // namespace vault
