#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace updater {

// How long a transfer may take and how much it may bring.
struct FetchLimits {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{60};
  // A transfer that moves no byte for this long has stalled and is given up.
  std::chrono::seconds stall_timeout{30};
  std::uint64_t max_bytes = 1024 * 1024;
};

// What a download reports while it runs: its announced length once, then every chunk.
struct FetchProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

// Refuses every address but HTTPS, and plain HTTP to a loopback host.
error::Result<void> check_fetch_url(const std::string& url);

// GETs `url` into memory, following redirects only to HTTPS.
error::Result<std::vector<std::uint8_t>> fetch(const std::string& url, const FetchLimits& limits,
                                               const FetchProgress& progress = {});

}  // namespace updater
