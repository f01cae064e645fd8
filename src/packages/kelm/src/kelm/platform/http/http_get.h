#pragma once
// Blocking HTTP GET of a whole body, for fetching released base data. Only http and https;
// plain http only to a loopback host; redirects followed under the same rule; proxies bypassed
// for loopback hosts; TLS certificates verified; time-outs and size caps on every transfer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::platform::http {

struct HttpGetOptions {
  std::uint64_t max_body_bytes = 1 << 20;
  std::chrono::milliseconds connect_timeout{30'000};
  // The transfer is aborted when no byte arrives for this long.
  std::chrono::milliseconds stall_timeout{60'000};
  unsigned max_redirects = 5;
};

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
};

// The scheme and host of an absolute URL, or why it is not one.
std::expected<ParsedUrl, std::string> parse_url(std::string_view url);

// 127.0.0.1, ::1 or localhost (any case).
bool is_loopback_host(std::string_view host);

// The body of a success (2xx) response, or a lower-case message naming the fault (refused URL,
// transport error, status, size, time-out).
std::expected<std::vector<std::uint8_t>, std::string> http_get(std::string_view url, const HttpGetOptions& options);

}  // namespace kelm::platform::http
