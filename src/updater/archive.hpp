#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "error/error.hpp"

namespace updater {

// Unpacks a .tar.gz held in memory into the empty folder `destination`. Only folders, regular
// files and links that stay inside the tree are taken; an absolute member, a ".." part, a link
// that leads out, a member reached through a link, or more than `max_bytes` of content refuses
// the whole archive, naming the member.
error::Result<void> unpack_tar_gz(std::span<const std::uint8_t> archive,
                                  const std::filesystem::path& destination,
                                  std::uint64_t max_bytes);

}  // namespace updater
