/*
 * Drives the update flow. check compares the manifest's release with the current version and
 * remembers a newer one in offered_. download fetches and verifies that release's archive into
 * downloaded_. install takes the archive out and swaps it into the located installation, clearing
 * offered_ on success. mutex_ guards this shared state but is not held during network or disk
 * work, and working_ lets only one download or install run at a time.
 */
#include "updater/updater.hpp"

#include <cstdio>
#include <variant>

#include <fmt/format.h>

#include "context/version.hpp"
#include "updater/install.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/signed_release.hpp"
#include "updater/version_order.hpp"

namespace updater {

namespace {

// Ends the running-work mark however the work ends.
template <class End>
struct AtEnd {
  End end;
  // The destructor runs `end` on every exit path, including the early returns taken by TRY.
  ~AtEnd() { end(); }
};
template <class End>
AtEnd(End) -> AtEnd<End>;

}  // namespace

error::Result<std::optional<Release>> Updater::newer_release() const {
  const auto manifest = TRY(fetch(settings_.endpoint, settings_.manifest_limits));
  Release release = TRY(parse_manifest(manifest, settings_.platform));
  const auto current = TRY(context::SemVer::parse(settings_.current_version));
  const auto offered = TRY(context::SemVer::parse(release.version));
  // An equal or older offered version yields no release; only a strictly newer one is returned.
  if (compare_versions(offered, current) <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(release));
}

error::Result<std::optional<Update>> Updater::check() {
  const auto located = locate_installation(settings_.program);
  // An unmanaged program is not an error: the reason goes to standard error and no update is
  // reported, without fetching the manifest.
  if (const auto* unmanaged = std::get_if<Unmanaged>(&located)) {
    std::fprintf(stderr, "%s\n", unmanaged->reason.c_str());
    return std::optional<Update>();
  }
  std::optional<Release> release = TRY(newer_release());
  std::lock_guard lock(mutex_);
  // Every successful check overwrites offered_, so a check that finds nothing clears an earlier
  // offer; a failed check leaves it unchanged.
  offered_ = release;
  if (!release) return std::optional<Update>();
  return std::optional<Update>(
      Update{release->version, settings_.current_version, release->notes, release->pub_date});
}

error::Result<std::vector<std::uint8_t>> Updater::fetch_verified(
    const Release& release, const DownloadEvents& events) const {
  // The key is parsed before the download, so a malformed configured key fails without any fetch.
  const PublicKey key = TRY(PublicKey::from_base64_file(settings_.pubkey));
  const FetchProgress progress{.started = events.started, .chunk = events.progress};
  auto archive = TRY(fetch(release.url, settings_.archive_limits, progress));
  // finished is reported once the bytes have arrived, before verification, so it can be followed
  // by a verification failure.
  if (events.finished) events.finished();
  const std::string trusted_comment = TRY(verify_minisign(archive, release.signature, key));
  // The expected file name comes from the URL actually fetched, so an archive signed under a
  // different file name is refused.
  TRY(require_signed_as(trusted_comment, SignedRelease{.file = url_file_name(release.url),
                                                       .version = release.version,
                                                       .platform = settings_.platform}));
  return archive;
}

error::Result<void> Updater::begin_work() {
  std::lock_guard lock(mutex_);
  // A second download or install while one is running is refused rather than waited for.
  if (working_) return error::Error::refused("an update is already being downloaded or installed");
  working_ = true;
  return error::ok();
}

void Updater::end_work() {
  std::lock_guard lock(mutex_);
  working_ = false;
}

error::Result<void> Updater::download(const DownloadEvents& events) {
  TRY(begin_work());
  AtEnd done{[this] { end_work(); }};
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    // A copy is taken so the lock is not held during the fetch; a concurrent check may replace
    // offered_ without affecting this download.
    release = offered_;
  }
  if (!release) return error::Error::refused("no update to download: check for one first");
  auto archive = TRY(fetch_verified(*release, events));
  std::lock_guard lock(mutex_);
  // Replaces any previously downloaded archive.
  downloaded_ = Downloaded{std::move(*release), std::move(archive)};
  return error::ok();
}

error::Result<void> Updater::install() {
  TRY(begin_work());
  AtEnd done{[this] { end_work(); }};
  std::optional<Downloaded> downloaded;
  {
    std::lock_guard lock(mutex_);
    // The archive is taken out before installing, so after a failed install a new download is
    // needed.
    downloaded = std::move(downloaded_);
    downloaded_.reset();
  }
  if (!downloaded)
    return error::Error::refused("no downloaded update to install: download it first");
  // The installation is located again at install time rather than reused from check.
  const auto located = locate_installation(settings_.program);
  if (const auto* unmanaged = std::get_if<Unmanaged>(&located)) {
    return error::Error::refused(unmanaged->reason);
  }
  if (auto installed = install_archive(std::get<Installation>(located), downloaded->archive,
                                       settings_.max_unpacked_bytes);
      !installed) {
    return error::Error::failed(fmt::format("installing the update {} failed: {}",
                                            downloaded->release.version,
                                            installed.error().display()));
  }
  std::lock_guard lock(mutex_);
  // Only a successful install clears the offer; downloaded_ was already emptied above.
  offered_.reset();
  return error::ok();
}

error::Result<void> Updater::download_and_install(const DownloadEvents& events) {
  // install runs only when download succeeded.
  TRY(download(events));
  return install();
}

}  // namespace updater
