/*
 * Fetches a URL into memory with libcurl, blocking until done. http_get loops: check_url vets the
 * current URL, get_once performs one request on a fresh handle, and a redirect target becomes the
 * next URL to vet. One Transfer lives through the whole loop and is shared with the libcurl
 * callbacks, which note in it why they stopped a request. Failures travel back as messages in
 * std::expected.
 */
#include "kelm/platform/http/http_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

#include "kelm/util/ascii.h"

namespace kelm::platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl needs its global set-up before other use. call_once makes concurrent first callers wait
// until the single run has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The state one transfer's callbacks share.
struct Transfer {
  const HttpGetOptions* options = nullptr;
  std::vector<std::uint8_t> body;
  // Set by a callback just before it aborts; get_once reports it in preference to libcurl's
  // generic error.
  std::optional<std::string> abort_reason;
  // Moves only when the received count changes, so it marks the start of the current silence.
  Clock::time_point last_progress = Clock::now();
  curl_off_t last_received = 0;
};

// libcurl hands over the body in pieces and stops the transfer when the return value differs from
// the piece's size.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Tested before the insert, so the buffer stays within the cap: with a cap of 100 and 90 bytes
  // held, a piece of 10 fits and one of 11 is refused.
  if (t.body.size() + n > t.options->max_body_bytes) {
    t.abort_reason = fmt::format("response body exceeds {} bytes", t.options->max_body_bytes);
    return 0;
  }
  t.body.insert(t.body.end(), data, data + n);
  return n;
}

// libcurl also calls this while no data flows, which is how a silent connection gets noticed. A
// non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (received != t.last_received) {
    t.last_received = received;
    t.last_progress = now;
    return 0;
  }
  if (now - t.last_progress > t.options->stall_timeout) {
    t.abort_reason = fmt::format("no data received for {} ms", t.options->stall_timeout.count());
    return 1;
  }
  return 0;
}

// The rule every URL of a transfer, redirects included, must pass.
std::expected<ParsedUrl, std::string> check_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return parsed;
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return std::unexpected(fmt::format("unsupported URL scheme `{}` in {}", parsed->scheme, url));
  if (parsed->scheme == "http" && !is_loopback_host(parsed->host))
    return std::unexpected(fmt::format("refusing plain http to a non-loopback host: {}", url));
  return parsed;
}

struct Response {
  long status = 0;
  std::optional<std::string> redirect;
};

std::expected<Response, std::string> get_once(const std::string& url, const ParsedUrl& parsed, Transfer& transfer) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("cannot create an HTTP client"));
  CURL* c = easy.get();
  const HttpGetOptions& o = *transfer.options;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed below
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // Fails early when the server announces too large a body; on_body enforces the cap when no size
  // is announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_body_bytes));
  // A proxy configured in the environment would otherwise receive the request, and its loopback is
  // not this machine's.
  if (is_loopback_host(parsed.host)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line on_progress would not run and the stall
  // time-out would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  // The Transfer is reused across redirects, so the previous response's body is dropped and the
  // stall clock restarted for each request.
  transfer.body.clear();
  transfer.last_progress = Clock::now();
  transfer.last_received = 0;
  const CURLcode code = curl_easy_perform(c);
  if (transfer.abort_reason) return std::unexpected(*transfer.abort_reason);
  if (code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fmt::format("response body exceeds {} bytes", o.max_body_bytes));
  if (code != CURLE_OK)
    return std::unexpected(error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* location = nullptr;
  // libcurl gives the target as an absolute URL in memory owned by the handle, hence the copy
  // before the handle is released. A 3xx status without a target leaves redirect empty, and
  // http_get then reports it as a status error.
  if (response.status >= 300 && response.status < 400 &&
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    response.redirect = std::string(location);
  return response;
}

}  // namespace

std::expected<ParsedUrl, std::string> parse_url(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  const std::string text(url);
  // The flag lets URLs with schemes unknown to libcurl parse, so that check_url can name the
  // scheme it refuses.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(fmt::format("invalid URL: {}", url));
  ParsedUrl parsed;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    parsed.scheme = util::ascii_lowercase(part);
    curl_free(part);
  }
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    parsed.host = part;
    curl_free(part);
  }
  // Turns "[::1]" into "::1", the form is_loopback_host compares with.
  if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  return parsed;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || util::ascii_lowercase(host) == "localhost";
}

std::expected<std::vector<std::uint8_t>, std::string> http_get(std::string_view url, const HttpGetOptions& options) {
  global_init();
  Transfer transfer;
  transfer.options = &options;
  std::string current(url);
  for (unsigned redirects = 0;; ++redirects) {
    auto parsed = check_url(current);
    if (!parsed) return std::unexpected(parsed.error());
    auto response = get_once(current, *parsed, transfer);
    if (!response) return std::unexpected(response.error());
    if (response->redirect) {
      // With max_redirects at 5, five redirects are followed and a sixth fails, so at most six
      // requests are made.
      if (redirects == options.max_redirects)
        return std::unexpected(fmt::format("more than {} redirects", options.max_redirects));
      current = *response->redirect;
      continue;
    }
    if (response->status < 200 || response->status >= 300)
      return std::unexpected(fmt::format("HTTP status {} for {}", response->status, current));
    return std::move(transfer.body);
  }
}

}  // namespace kelm::platform::http
