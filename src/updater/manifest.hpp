#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "error/error.hpp"

namespace updater {

// The release a manifest offers for one platform.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the archive
  std::string signature;  // Base64 of the archive's minisign signature file
};

// The platform key of this build's manifest entries: "linux-x86_64" or "linux-aarch64".
std::string_view platform_key();

// Reads a manifest ({"version", "notes", "pub_date", "platforms": {key: {"url", "signature"}}})
// and picks the entry of `platform`.
error::Result<Release> parse_manifest(std::span<const std::uint8_t> text,
                                      std::string_view platform);

}  // namespace updater
