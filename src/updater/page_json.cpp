/*
 * Converts updater values into the JSON shapes the pages read. An offer becomes an object or null,
 * and download events become message objects handed to a caller-supplied send function. Each of
 * the three callbacks captures its own copy of send.
 */
#include "updater/page_json.hpp"

#include <boost/json/object.hpp>

namespace updater {

namespace json = boost::json;

namespace {

json::value optional_text(const std::optional<std::string>& text) {
  // Absent text becomes JSON null rather than an omitted key, so the offer object always carries
  // all four keys.
  return text ? json::value(*text) : json::value(nullptr);
}

}  // namespace

json::value update_json(const std::optional<Update>& update) {
  if (!update) return nullptr;
  return json::object{{"version", update->version},
                      {"currentVersion", update->current_version},
                      {"notes", optional_text(update->notes)},
                      {"pubDate", optional_text(update->pub_date)}};
}

DownloadEvents page_events(std::function<void(const json::value&)> send) {
  return {
      .started =
          [send](std::optional<std::uint64_t> length) {
            // contentLength carries the announced length when there is one and is null otherwise.
            send(json::object{
                {"event", "Started"},
                {"data", json::object{{"contentLength",
                                       length ? json::value(*length) : json::value(nullptr)}}}});
          },
      .progress =
          [send](std::size_t chunk) {
            send(json::object{{"event", "Progress"},
                              {"data", json::object{{"chunkLength", chunk}}}});
          },
      .finished =
          [send] {
            send(json::object{{"event", "Finished"}});
          },
  };
}

}  // namespace updater
