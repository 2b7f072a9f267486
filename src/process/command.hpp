#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace process {

// A prepared description of a child process. The program is found through the search path of
// the app's own environment unless it contains a "/". The child inherits the app's environment,
// less `removed_environment`, with `environment` set on top (a value replaces an inherited
// variable of the same name; later entries replace earlier ones).
struct Command {
  Command() = default;
  explicit Command(std::string program, std::vector<std::string> arguments = {})
      : program(std::move(program)), arguments(std::move(arguments)) {}

  Command& arg(std::string argument) {
    arguments.push_back(std::move(argument));
    return *this;
  }
  Command& env(std::string name, std::string value) {
    environment.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Command& current_dir(std::filesystem::path folder) {
    working_folder = std::move(folder);
    return *this;
  }

  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> working_folder;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> removed_environment;
};

}  // namespace process
