/*
 * Decides whether a running program path is an installation this user may replace, or an unmanaged
 * program with a one-line reason. The path is resolved and must have the layout
 * prefix/lib/kProgramName/kProgramName. It is then refused when the prefix is /usr or lies below
 * it, or when lib or the program folder is not writable.
 */
#include "updater/installation.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

// "/usr" itself and anything below it match, but a sibling path such as "/usrlocal" does not.
bool under_usr(const fs::path& prefix) {
  const std::string text = prefix.string();
  return text == "/usr" || text.starts_with("/usr/");
}

bool writable(const fs::path& folder) {
  // access() checks write permission with the process's real user and group ids, not the effective
  // ones.
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::variant<Installation, Unmanaged> locate_installation(const fs::path& program) {
  std::error_code ignored;
  // Resolution errors are ignored. weakly_canonical follows symbolic links, so a link in bin/
  // resolves to the program's real folder.
  const fs::path resolved = fs::weakly_canonical(program, ignored);
  const fs::path folder = resolved.parent_path();
  const fs::path lib = folder.parent_path();
  if (resolved.filename() != kProgramName || folder.filename() != kProgramName ||
      lib.filename() != "lib") {
    return Unmanaged{fmt::format(
        "updater: {} is not an installed program (a build tree?): updates come from a new build",
        resolved.string())};
  }
  const fs::path prefix = lib.parent_path();
  if (under_usr(prefix) || !writable(lib) || !writable(folder)) {
    return Unmanaged{fmt::format(
        "updater: the installation in {} is a system package this user cannot replace: updates "
        "come from the package manager",
        prefix.string())};
  }
  return Installation{prefix, folder};
}

}  // namespace updater
