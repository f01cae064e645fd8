/*
 * Cuts a byte stream into message bodies. Each call of next() looks at the bytes not yet returned,
 * finds the blank line that ends the header block, has content_length_of read the length from it,
 * and copies the body out once it is complete. No parsing state is kept between calls: on
 * incomplete input the next call starts again from the same position. A fault consumes nothing
 * either, so calling again finds the same fault.
 */
#include "kelm_lsp/transport/frame_decoder.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

namespace kelm_lsp {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The body length named by a header block (without its blank line), or a fault text.
std::variant<std::size_t, std::string> content_length_of(std::string_view headers) {
  std::optional<std::size_t> length;
  while (!headers.empty()) {
    const std::size_t eol = headers.find("\r\n");
    const std::string_view line = headers.substr(0, eol);
    headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fmt::format("malformed header line \"{}\"", line);
    if (!equals_ignoring_ascii_case(trim_blanks(line.substr(0, colon)), "content-length")) continue;
    const std::string_view digits = trim_blanks(line.substr(colon + 1));
    std::size_t value = 0;
    // Parsing into an unsigned type takes no minus sign, and a number too large for it sets `ec`.
    // The check of `end` refuses trailing text, so "12x" is a fault and not 12.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
      return fmt::format("invalid Content-Length \"{}\"", digits);
    // A repeated header is accepted as long as it names the same length.
    if (length && *length != value) return std::string("conflicting Content-Length headers");
    length = value;
  }
  if (!length) return std::string("message without a Content-Length header");
  if (*length > kMaxMessageBytes)
    return fmt::format("Content-Length {} is over the limit of {} bytes", *length, kMaxMessageBytes);
  return *length;
}

}  // namespace

FrameDecoder::Next FrameDecoder::next() {
  const std::string_view pending = std::string_view(buffer_).substr(consumed_);
  // Searched only as far as a header block may reach, so that the outcome does not depend on
  // how the bytes were split.
  const std::size_t blank = pending.substr(0, kMaxHeaderBytes + 4).find("\r\n\r\n");
  if (blank == std::string_view::npos) {
    // A header block of exactly 8192 bytes still fits, as its blank line ends at byte 8196. With
    // that many bytes and no blank line, more input could not help.
    if (pending.size() >= kMaxHeaderBytes + 4) return Fault{"header block too long without a Content-Length"};
    return NeedMore{};
  }
  const auto length = content_length_of(pending.substr(0, blank));
  if (const auto* fault = std::get_if<std::string>(&length)) return Fault{*fault};
  const std::size_t body_start = blank + 4;
  const std::size_t body_length = std::get<std::size_t>(length);
  // Cannot wrap below zero: the blank line was found, so at least `body_start` bytes are pending.
  if (pending.size() - body_start < body_length) return NeedMore{};
  Frame frame{std::string(pending.substr(body_start, body_length))};
  consumed_ += body_start + body_length;
  // Drop what was returned once it outweighs what is left, so the buffer stays small.
  if (consumed_ > buffer_.size() / 2) {
    // With 100 bytes buffered, 60 consumed leads to an erase that moves 40, while 50 consumed
    // waits. `pending` views this buffer, so the body has to be copied out before this.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  return frame;
}

}  // namespace kelm_lsp
