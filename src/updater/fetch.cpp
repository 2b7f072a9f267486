/*
 * Downloads an update address into memory with libcurl's easy interface. fetch first vets the
 * address with check_fetch_url, which gets the scheme and host from libcurl's URL parser, then
 * holds libcurl's global set-up for the transfer, configures one easy handle through set_options,
 * and lets on_body gather the body into a Transfer it shares with that callback. Size is capped
 * twice, by the announced length and by the bytes actually received. progress.started is reported
 * once, before the first chunk or, for an empty body, after the transfer ends. A failing libcurl
 * code is turned into a message by transfer_error.
 */
#include "updater/fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

namespace updater {

namespace {

struct EasyCloser {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlCloser {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};
using TextPtr = std::unique_ptr<char, CurlText>;

// libcurl's process-wide set-up, counted by libcurl itself: held for the length of one transfer.
class GlobalInit {
 public:
  GlobalInit() : code_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~GlobalInit() {
    // Cleanup is paired only with an init that succeeded.
    if (code_ == CURLE_OK) curl_global_cleanup();
  }
  GlobalInit(const GlobalInit&) = delete;
  GlobalInit& operator=(const GlobalInit&) = delete;
  bool ok() const { return code_ == CURLE_OK; }

 private:
  CURLcode code_;
};

// A host that names this machine: localhost, ::1, or an address of 127.0.0.0/8 (a name that merely
// begins with "127." is not one).
bool loopback_host(const std::string& host) {
  // Only the bracketed form of the IPv6 loopback is matched.
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

error::Result<std::pair<std::string, std::string>> scheme_and_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlCloser> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return error::Error::refused(fmt::format("not a valid update address: {}", url));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  TextPtr scheme_text(scheme);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  TextPtr host_text(host);
  // A URL from which either part cannot be read is refused like one that does not parse.
  if (!scheme || !host)
    return error::Error::refused(fmt::format("not a valid update address: {}", url));
  // The strings are copied before the TextPtr owners free libcurl's buffers at the end of the
  // scope.
  return std::pair<std::string, std::string>(scheme, host);
}

// State shared between fetch and the write callback, reached through CURLOPT_WRITEDATA; limits and
// progress are references to the caller's objects and must outlive the transfer.
struct Transfer {
  CURL* easy = nullptr;
  const FetchLimits& limits;
  const FetchProgress& progress;
  std::vector<std::uint8_t> body;
  bool started = false;
  bool too_large = false;

  void start() {
    // The started flag keeps the report to one call, whether start is reached from on_body or from
    // fetch.
    if (started) return;
    started = true;
    curl_off_t length = -1;
    // Read on the first chunk, once headers have arrived; -1 means no length was announced and is
    // reported as nullopt.
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (progress.started) {
      progress.started(length >= 0
                           ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                           : std::nullopt);
    }
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& transfer = *static_cast<Transfer*>(raw);
  const std::size_t length = size * count;
  // Checked before appending: with the default limit of 1048576 bytes, a body of 1048000 bytes and
  // a chunk of 1000 gives 1049000, which ends the transfer.
  if (transfer.body.size() + length > transfer.limits.max_bytes) {
    transfer.too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer.start();
  transfer.body.insert(transfer.body.end(), data, data + length);
  if (transfer.progress.chunk) transfer.progress.chunk(length);
  return length;
}

void set_options(CURL* easy, const std::string& url, Transfer& transfer, char* error_text) {
  const FetchLimits& limits = transfer.limits;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Only HTTP and HTTPS may be spoken at all, whatever the URL says.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may only lead to HTTPS: a plain address is allowed for loopback tests alone.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // An HTTP status of 400 or above fails the transfer with CURLE_HTTP_RETURNED_ERROR instead of
  // delivering the error page as the body.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  // No signals are used for timeouts, which keeps libcurl from raising them in a threaded program.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
  // Below one byte per second for stall_timeout seconds, the transfer is given up as timed out.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  // An announced length over the limit fails with CURLE_FILESIZE_EXCEEDED; a body without an
  // announced length is held to the limit by on_body.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "quevra-desktop-updater");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // libcurl writes its message into this buffer, which is the caller's array of CURL_ERROR_SIZE
  // bytes and outlives the transfer.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
}

error::Error transfer_error(const std::string& url, const Transfer& transfer, CURLcode code,
                            const char* error_text) {
  // Both ways of exceeding the limit produce the same message.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return error::Error::failed(
        fmt::format("{} is larger than the {} bytes allowed", url, transfer.limits.max_bytes));
  }
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    return error::Error::failed(fmt::format("{} answered HTTP status {}", url, status));
  }
  if (code == CURLE_PARTIAL_FILE) {
    return error::Error::failed(fmt::format("the download of {} ended early after {} bytes: {}",
                                            url, transfer.body.size(), error_text));
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return error::Error::failed(fmt::format("fetching {} timed out: {}", url, error_text));
  }
  // An empty error buffer falls back to libcurl's generic text for the code.
  return error::Error::failed(fmt::format("fetching {} failed: {}", url,
                                          *error_text ? error_text : curl_easy_strerror(code)));
}

}  // namespace

error::Result<void> check_fetch_url(const std::string& url) {
  const auto [scheme, host] = TRY(scheme_and_host(url));
  if (scheme == "https") return error::ok();
  if (scheme == "http" && loopback_host(host)) return error::ok();
  return error::Error::refused(
      fmt::format("refusing the update address {}: only HTTPS is allowed (plain HTTP to a "
                  "loopback host only)",
                  url));
}

error::Result<std::vector<std::uint8_t>> fetch(const std::string& url, const FetchLimits& limits,
                                               const FetchProgress& progress) {
  TRY(check_fetch_url(url));
  // Set up only after the address is accepted, and released when fetch returns.
  GlobalInit global;
  if (!global.ok()) return error::Error::failed("libcurl could not be set up");
  std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
  if (!easy) return error::Error::failed("libcurl could not start a transfer");
  Transfer transfer{.easy = easy.get(), .limits = limits, .progress = progress};
  // Zeroed so that it reads as an empty string if libcurl writes nothing.
  char error_text[CURL_ERROR_SIZE] = {};
  set_options(easy.get(), url, transfer, error_text);
  const CURLcode code = curl_easy_perform(easy.get());
  // On failure, whatever body had arrived is discarded.
  if (code != CURLE_OK) return transfer_error(url, transfer, code, error_text);
  transfer.start();  // an empty body still starts and finishes
  return std::move(transfer.body);
}

}  // namespace updater
