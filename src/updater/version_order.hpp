#pragma once

#include "context/version.hpp"

namespace updater {

// Semantic-version precedence: numbers first, a pre-release below its release, build metadata
// ignored. Negative, zero or positive as `a` is below, equal to or above `b`.
int compare_versions(const context::SemVer& a, const context::SemVer& b);

}  // namespace updater
