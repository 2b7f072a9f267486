// The path part: pure functions on path texts, and the user's and the app's folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "shell_commands/call.hpp"

namespace shell_commands {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// An empty list is accepted and gives an empty vector. One non-string entry fails the whole call.
error::Result<std::vector<std::string>> paths_of(const Call& call) {
  const json::value* v = call.find("paths");
  if (!v || !v->is_array()) return call.invalid("paths", "expected a list of paths");
  std::vector<std::string> out;
  for (const auto& p : v->get_array()) {
    if (!p.is_string()) return call.invalid("paths", "every path must be a string");
    out.emplace_back(p.get_string());
  }
  return out;
}

// A lone "/" is kept so the root stays the root: "/a/b//" becomes "/a/b", while "/" stays "/".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Answer basename(const Call& call) {
  // Slashes are stripped first because `filesystem::path` gives "a/b/" an empty filename; without
  // them the name is "b". A matching `ext` suffix is then cut, so "photo.png" with ".png" gives
  // "photo". If nothing is left, the call fails.
  const fs::path path(strip_trailing_slashes(TRY(call.text("path"))));
  std::string name = path.filename().string();
  if (const auto ext = TRY(call.optional_text("ext")); ext && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  if (name.empty()) return error::Error::failed("the path has no base name");
  return json::value(name);
}

Answer dirname(const Call& call) {
  // "/a" has parent "/". A bare "a" has an empty parent, and the parent of "/" equals itself, so
  // both fail.
  const fs::path path(strip_trailing_slashes(TRY(call.text("path"))));
  const auto parent = path.parent_path();
  if (parent.empty() || parent == path) return error::Error::failed("the path has no parent");
  return json::value(parent.string());
}

Answer extname(const Call& call) {
  // `extension()` includes the dot, which `substr(1)` drops, so "a/b.tar.gz" gives "gz". A name
  // like ".bashrc" has no extension and fails.
  const fs::path path(TRY(call.text("path")));
  const auto ext = path.extension().string();
  if (ext.empty()) return error::Error::failed("the path has no extension");
  return json::value(ext.substr(1));
}

Answer is_absolute(const Call& call) {
  return json::value(fs::path(TRY(call.text("path"))).is_absolute());
}

Answer join(const Call& call) {
  fs::path out;
  // Appending an absolute entry with /= replaces what came before it, so ["a", "/b", "c"] gives
  // "/b/c". Normalisation is lexical and never touches the disk.
  for (const auto& p : TRY(paths_of(call))) out /= p;
  return json::value(out.lexically_normal().string());
}

Answer normalize(const Call& call) {
  const auto text = TRY(call.text("path"));
  // An empty path answers "." instead of failing.
  if (text.empty()) return json::value(".");
  return json::value(strip_trailing_slashes(fs::path(text).lexically_normal().string()));
}

Answer resolve(const Call& call) {
  std::error_code ec;
  // If the working folder cannot be read, `ec` is set and `out` starts empty, so the result is
  // just the joined paths.
  fs::path out = fs::current_path(ec);
  for (const auto& p : TRY(paths_of(call))) out /= p;
  return json::value(strip_trailing_slashes(out.lexically_normal().string()));
}

fs::path env_dir(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  // Only an absolute value is used. An unset, empty or relative variable falls back.
  return value && value[0] == '/' ? fs::path(value) : fallback;
}

fs::path home_dir() {
  return env_dir("HOME", "/");
}

// The folders by the numbers pages use for them.
error::Result<fs::path> base_directory(const Call& call, int directory) {
  // All four base folders are computed on each call, whatever number was asked for.
  const fs::path home = home_dir();
  const fs::path data = env_dir("XDG_DATA_HOME", home / ".local/share");
  const fs::path config = env_dir("XDG_CONFIG_HOME", home / ".config");
  const fs::path cache = env_dir("XDG_CACHE_HOME", home / ".cache");
  const std::string& id = call.state().identifier;
  // Some numbers share a folder: 4 and 5 give the data folder, 14 and 15 the app's data folder.
  // There is no case for 11, so it fails like any unknown number.
  switch (directory) {
    case 1:
      return home / "Music";
    case 2:
      return cache;
    case 3:
      return config;
    case 4:
    case 5:
      return data;
    case 6:
      return home / "Documents";
    case 7:
      return home / "Downloads";
    case 8:
      return home / "Pictures";
    case 9:
      return home / "Public";
    case 10:
      return home / "Videos";
    case 12:
      return env_dir("TMPDIR", "/tmp");
    case 13:
      return config / id;
    case 14:
    case 15:
      return data / id;
    case 16:
      return cache / id;
    case 17:
      return data / id / "logs";
    case 18:
      return home / "Desktop";
    case 19:
      return home / ".local/bin";
    case 20:
      return data / "fonts";
    case 21:
      return home;
    case 22: {
      // The runtime folder has no fallback, so an unset or relative value fails.
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || runtime[0] != '/')
        return error::Error::failed("the runtime folder is unknown");
      return fs::path(runtime);
    }
    case 23:
      return home / "Templates";
    default:
      return call.invalid("directory", fmt::format("unknown base directory {}", directory));
  }
}

Answer resolve_directory(const Call& call) {
  fs::path base = TRY(base_directory(call, TRY(call.integer<std::uint16_t>("directory"))));
  if (const auto path = TRY(call.optional_text("path")); path && !path->empty()) {
    const fs::path relative = fs::path(*path).lexically_normal();
    // After normalisation, "a/../.." becomes "..", which the first-element check catches, while
    // "a/../b" becomes "b" and is kept. An absolute path is rejected, since /= would replace the
    // base with it. An empty path leaves the base unchanged.
    if (relative.is_absolute() || *relative.begin() == "..") {
      return call.invalid("path", fmt::format("`{}` leaves the base directory", *path));
    }
    base /= relative;
  }
  return json::value(base.string());
}

}  // namespace

CommandBody find_path_command(std::string_view name) {
  static const std::map<std::string_view, CommandBody> kTable{
      {"basename", &basename}, {"dirname", &dirname},
      {"extname", &extname},   {"is_absolute", &is_absolute},
      {"join", &join},         {"normalize", &normalize},
      {"resolve", &resolve},   {"resolve_directory", &resolve_directory},
  };
  // An unknown name gives null, so the handler rejects it as unknown.
  const auto it = kTable.find(name);
  return it == kTable.end() ? nullptr : it->second;
}

}  // namespace shell_commands
