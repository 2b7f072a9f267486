#pragma once

#include <filesystem>
#include <string>

#include "headless_app.hpp"

// What the bridge adds when the page asks for much at once, and for a large save.
namespace bench {

inline constexpr double kCallsAtOnceGoal = 1.2;
inline constexpr double kLargeSaveGoal = 1.3;

// 300 `list_documents` calls sent at once on a vault of one document, each one `git ls-files`
// run, against those 300 runs started at once, one thread each; answers the median ratio.
double calls_at_once(HeadlessApp& app, const std::filesystem::path& vault, int rounds);

// `write_document` of 1 MiB through the bridge against the same bytes written to a temporary
// file, synced, renamed over the document and the folder synced; answers the median ratio.
double write_document_1mib(HeadlessApp& app, const std::filesystem::path& vault, int rounds);

}  // namespace bench
