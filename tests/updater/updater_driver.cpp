// Runs the updater library as the program's commands do, against an endpoint, key and program
// of the test's own: `check` answers the offer; `update` also downloads and installs it. Prints
// one JSON line per answer and download event.
#include <cstdio>
#include <string>

#include <boost/json/serialize.hpp>

#include "updater/updater.hpp"

namespace json = boost::json;

namespace {

void print(const json::object& line) {
  std::printf("%s\n", json::serialize(line).c_str());
  std::fflush(stdout);
}

json::value optional_text(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

bool failed(const error::Result<void>& result, std::string_view step) {
  if (result) return false;
  print({{"step", step}, {"error", result.error().display()}});
  return true;
}

updater::DownloadEvents printed_events() {
  return {
      .started =
          [](std::optional<std::uint64_t> length) {
            print({{"event", "Started"},
                   {"contentLength", length ? json::value(*length) : json::value(nullptr)}});
          },
      .progress =
          [](std::size_t chunk) {
            print({{"event", "Progress"}, {"chunkLength", chunk}});
          },
      .finished =
          [] {
            print({{"event", "Finished"}});
          },
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: updater_driver ENDPOINT PUBKEY VERSION PROGRAM check|update\n");
    return 2;
  }
  updater::Updater updater(updater::Settings{
      .endpoint = argv[1], .pubkey = argv[2], .current_version = argv[3], .program = argv[4]});
  auto offer = updater.check();
  if (!offer) {
    print({{"step", "check"}, {"error", offer.error().display()}});
    return 0;
  }
  if (!*offer) {
    print({{"check", nullptr}});
    return 0;
  }
  print({{"check", json::object{{"version", (*offer)->version},
                                {"currentVersion", (*offer)->current_version},
                                {"notes", optional_text((*offer)->notes)},
                                {"pubDate", optional_text((*offer)->pub_date)}}}});
  if (std::string(argv[5]) != "update") return 0;
  if (failed(updater.download(printed_events()), "download")) return 0;
  if (failed(updater.install(), "install")) return 0;
  print({{"installed", true}});
  return 0;
}
