#pragma once

#include <functional>
#include <optional>

#include <boost/json/value.hpp>

#include "updater/updater.hpp"

namespace updater {

// The pages' form of an offer: null, or {"version", "currentVersion", "notes", "pubDate"}.
boost::json::value update_json(const std::optional<Update>& update);

// Download events that hand each message to `send` in the pages' form:
// {"event": "Started", "data": {"contentLength": N or null}}, then
// {"event": "Progress", "data": {"chunkLength": N}} per chunk, then {"event": "Finished"}.
DownloadEvents page_events(std::function<void(const boost::json::value&)> send);

}  // namespace updater
