// Runs the updater library as the program's commands do, against an endpoint, key and program
// of the test's own: `check` answers the offer; `update` also downloads and installs it. Prints
// one JSON line per answer and per download event, in the pages' form.
#include <cstdio>
#include <string>

#include <boost/json/serialize.hpp>

#include "updater/page_json.hpp"
#include "updater/updater.hpp"

namespace json = boost::json;

namespace {

void print(const json::object& line) {
  std::printf("%s\n", json::serialize(line).c_str());
  std::fflush(stdout);
}

bool failed(const error::Result<void>& result, std::string_view step) {
  if (result) return false;
  print({{"step", step}, {"error", result.error().display()}});
  return true;
}

updater::DownloadEvents printed_events() {
  return updater::page_events([](const json::value& message) { print({{"event", message}}); });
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
  print({{"check", updater::update_json(*offer)}});
  if (std::string(argv[5]) != "update") return 0;
  if (failed(updater.download(printed_events()), "download")) return 0;
  if (failed(updater.install(), "install")) return 0;
  print({{"installed", true}});
  return 0;
}
