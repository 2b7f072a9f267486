#pragma once

#include <cstdint>
#include <span>

#include "error/error.hpp"
#include "updater/installation.hpp"

namespace updater {

// Replaces the installation's program folder with the one in `archive` (a .tar.gz of an
// installed tree). The archive is unpacked beside the installation and swapped in with one
// atomic exchange, so a failure anywhere before it leaves the old folder untouched and a process
// killed after it leaves the new one whole.
error::Result<void> install_archive(const Installation& installation,
                                    std::span<const std::uint8_t> archive,
                                    std::uint64_t max_unpacked_bytes);

}  // namespace updater
