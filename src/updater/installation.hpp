#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace updater {

// Where an installation keeps the program and its windowed-shell module, below its prefix; the
// prefix's bin/ links to the program there.
inline constexpr std::string_view kProgramFolder = "lib/quevra-desktop";
inline constexpr std::string_view kProgramName = "quevra-desktop";

// An installation the updater may replace: the program's own folder, swapped whole.
struct Installation {
  std::filesystem::path prefix;
  std::filesystem::path program_folder;
};

// A program the updater leaves alone, and why (one line, for standard error).
struct Unmanaged {
  std::string reason;
};

// Finds the installation of the program at `program`: a build tree, or a system package under
// /usr or one this user cannot write, is not the updater's to replace.
std::variant<Installation, Unmanaged> locate_installation(const std::filesystem::path& program);

}  // namespace updater
