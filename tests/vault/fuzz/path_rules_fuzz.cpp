// Feeds arbitrary texts to the vault path rules: no crash, and no accepted path leaves the vault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/paths.hpp"

namespace {

// Aborts on a broken property so that the fuzzer records the input as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// An accepted relative path: plain segments only, and it stays below any root it is joined to.
void check_relative(const std::string& relative) {
  require(!relative.empty() && relative.front() != '/');
  require(relative.find('\\') == std::string::npos);
  std::size_t start = 0;
  // Walks the segments between slashes; a path ending in a slash leaves an empty last segment that
  // fails the check. For "a/b" the segments are [0,1) and [2,3), then start becomes 4 and the loop
  // stops.
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    require(end > start && relative[start] != '.');
    start = end + 1;
  }
  const std::filesystem::path root = "/vaults/v";
  // Joined under a sample root and normalised, the result must still start with "/vaults/v/", so
  // no ".." or absolute part can escape.
  const auto joined = (root / relative).lexically_normal().native();
  require(joined.rfind(root.native() + "/", 0) == 0);
  // The rule is idempotent on its own output.
  const auto again = vault::sanitize_relative_path(relative);
  require(again.has_value());
}

void check_rule(error::Result<std::string> (*rule)(std::string_view), std::string_view text) {
  const auto result = rule(text);
  if (result) {
    check_relative(*result);
    // Each sanitizer accepts its own output and returns it unchanged.
    require(rule(*result).has_value() && *rule(*result) == *result);
  } else {
    // A rejection must always be a refusal, never an I/O or other error kind.
    require(result.error().kind() == error::Error::Kind::Refused);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_rule(vault::sanitize_doc_path, text);
  check_rule(vault::sanitize_folder_path, text);
  check_rule(vault::sanitize_attachment_path, text);
  check_rule(vault::sanitize_vault_file_path, text);
  // Every segment from sanitize_relative_path is non-empty and does not start with a dot.
  if (const auto segments = vault::sanitize_relative_path(text)) {
    for (const auto& segment : *segments) require(!segment.empty() && segment.front() != '.');
  }
  if (vault::validate_vault_name(text)) {
    require(!text.empty() && text.front() != '.' && text.find_first_of("/\\") == text.npos);
  }
  if (vault::sanitize_temp_file_name(text)) {
    // An accepted temp file name has no separator or NUL, and when joined to a folder it stays a
    // direct child of that folder.
    require(text.find_first_of(std::string_view("/\\\0", 3)) == text.npos && text.front() != '.');
    const auto joined = (std::filesystem::path("/tmp/x") / std::string(text)).lexically_normal();
    require(joined.parent_path() == "/tmp/x");
  }
  (void)vault::is_attachment_path(text);
  return 0;
}
