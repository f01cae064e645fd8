/*
 * Converts between `file` URIs and paths byte by byte. Reading splits the URI into scheme, host
 * and path first and decodes the percent escapes last; writing escapes what is neither unreserved
 * nor a slash. Neither direction checks that the bytes are UTF-8, so a path in another encoding
 * survives the round trip.
 */
#include "kelm_lsp/uri/file_uri.h"

namespace kelm_lsp {

namespace {

bool equals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i]) != lower[i]) return false;
  return true;
}

// The value of a hex digit in either case, or -1, which the caller takes as a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::filesystem::path> uri_to_file_path(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || !equals_lower(uri.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // Cut before decoding, so that an escaped "%3F" or "%23" stays part of the path while a bare "?"
  // or "#" ends it.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !equals_lower(host, "localhost")) return std::nullopt;
  if (slash == std::string_view::npos) return std::nullopt;  // no path at all
  const std::string_view encoded = rest.substr(slash);

  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded.push_back(encoded[i]);
      continue;
    }
    // Both digits must lie inside the text: "/%4" has size 3 with the escape at 1, and 1 + 2 >= 3
    // refuses it.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hex_value(encoded[i + 1]);
    const int low = hex_value(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    const char byte = static_cast<char>(high * 16 + low);
    // A NUL would end the path early wherever it is passed on as a C string.
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  std::filesystem::path path(std::move(decoded));
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::string file_path_to_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path.native()) {
    // `char` may be signed; without the cast a byte such as 0xC3 could shift to a negative index
    // into `kHex`. As unsigned it gives 12 and 3, written "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte) || c == '/') {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return uri;
}

}  // namespace kelm_lsp
