#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "updater/fetch.hpp"
#include "updater/manifest.hpp"

namespace updater {

// Everything the updater works from; the program passes its configured endpoint and key.
struct Settings {
  std::string endpoint;  // the manifest's URL
  std::string pubkey;    // Base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path program;  // the running program, whose installation is replaced
  std::string platform = std::string(platform_key());
  FetchLimits manifest_limits{};
  FetchLimits archive_limits{.total_timeout = std::chrono::seconds(1800),
                             .max_bytes = 512ull * 1024 * 1024};
  std::uint64_t max_unpacked_bytes = 2ull * 1024 * 1024 * 1024;
};

// An update offered by the manifest, as the pages see it.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// What a download reports: its announced length, each chunk, and its end.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// The self-update of one running program: `check` remembers the update it offers, `download`
// fetches and verifies that update's archive, `install` swaps the verified archive in. Each call
// blocks on the network or the disk; calls may come from any thread.
class Updater {
 public:
  explicit Updater(Settings settings) : settings_(std::move(settings)) {}

  // The newer release for this platform, or none: also none, with one line on standard error,
  // for a program that is not an installation the updater may replace.
  error::Result<std::optional<Update>> check();
  error::Result<void> download(const DownloadEvents& events);
  error::Result<void> install();
  error::Result<void> download_and_install(const DownloadEvents& events);

 private:
  struct Downloaded {
    Release release;
    std::vector<std::uint8_t> archive;
  };

  error::Result<std::optional<Release>> newer_release() const;
  error::Result<std::vector<std::uint8_t>> fetch_verified(const Release& release,
                                                          const DownloadEvents& events) const;
  // Marks one download or install as running; refused while another runs.
  error::Result<void> begin_work();
  void end_work();

  Settings settings_;
  std::mutex mutex_;
  std::optional<Release> offered_;
  std::optional<Downloaded> downloaded_;
  bool working_ = false;
};

}  // namespace updater
