/*
 * Builds the decoder's error texts, validates UTF-8 and reads the values that need more than a
 * length check. The checked reads start with the header's fixed-width reads, and a bad value goes
 * to fail(), which keeps the first error and moves the position to the end. Later reads of at
 * least one byte therefore find nothing left and return zero values. A returned false, 0 or empty
 * value may thus be real data or a failure, and only ok() tells them apart.
 */
#include "kelm/platform/cache_store/codec.h"

#include <fmt/format.h>

namespace kelm::platform::cache_store {

DecodeError DecodeError::unexpected_eof() { return {Kind::UnexpectedEof, "io error: unexpected end of file"}; }

DecodeError DecodeError::text_past_end() { return {Kind::TextPastEnd, "io error: "}; }

std::string utf8_failure_text(const Utf8Failure& f) {
  return f.error_len ? fmt::format("invalid utf-8 sequence of {} bytes from index {}", *f.error_len, f.valid_up_to)
                     : fmt::format("incomplete utf-8 byte sequence from index {}", f.valid_up_to);
}

DecodeError DecodeError::invalid_utf8(std::size_t valid_up_to, std::optional<std::size_t> error_len) {
  return {Kind::InvalidUtf8, fmt::format("string is not valid utf8: {}", utf8_failure_text({valid_up_to, error_len}))};
}

DecodeError DecodeError::invalid_bool(std::uint8_t byte) {
  return {Kind::InvalidBool, fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", byte)};
}

DecodeError DecodeError::invalid_option_tag(std::uint8_t tag) {
  return {Kind::InvalidOptionTag, fmt::format("tag for enum is not valid, found {}", tag)};
}

DecodeError DecodeError::invalid_variant(std::uint64_t index, std::uint64_t variant_count) {
  return {Kind::InvalidVariant,
          fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, variant_count)};
}

DecodeError DecodeError::invalid_game_path(std::string_view text, std::string_view reason) {
  return {Kind::InvalidGamePath, fmt::format("invalid game path `{}`: {}", text, reason)};
}

DecodeError DecodeError::too_deep(std::size_t limit) {
  return {Kind::TooDeep, fmt::format("record nesting is deeper than {} levels", limit)};
}

DecodeError DecodeError::custom(std::string message) { return {Kind::Custom, std::move(message)}; }

// Stops at the first bad sequence and reports where it starts. The length counts only the leading
// bytes that were still acceptable: E2 82 41 gives 2, while E2 82 at the end of the input gives no
// length, since more bytes could have completed it.
std::optional<Utf8Failure> validate_utf8(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs are the common case: skip eight bytes at a time while none has the high bit.
    while (i + 8 <= n) {
      std::uint64_t word;
      // Copying into a word avoids an unaligned read, as i can be any offset.
      std::memcpy(&word, p + i, 8);
      // The mask tests the top bit of all eight bytes at once, so byte order does not matter. On a
      // hit i stays put, and the code below steps over any ASCII bytes before the non-ASCII one.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The word loop can end exactly at n, for example after two steps over 16 bytes, and p[i]
    // would then be past the end.
    if (i >= n) break;
    const std::uint8_t first = p[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    auto continuation = [&](std::size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
    auto incomplete = [&](std::size_t at) { return at >= n; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (first >= 0xC2 && first <= 0xDF) {
      if (incomplete(start + 1)) return Utf8Failure{start, std::nullopt};
      if (!continuation(start + 1)) return Utf8Failure{start, 1};
      i = start + 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      if (incomplete(start + 1)) return Utf8Failure{start, std::nullopt};
      const std::uint8_t second = p[start + 1];
      // The second byte's range depends on the first. After E0, values below A0 would be overlong;
      // after ED, values above 9F would encode surrogates, as ED A0 80 would be U+D800.
      const bool ok2 = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                       (first >= 0xE1 && first <= 0xEC && second >= 0x80 && second <= 0xBF) ||
                       (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                       (first >= 0xEE && second >= 0x80 && second <= 0xBF);
      if (!ok2) return Utf8Failure{start, 1};
      if (incomplete(start + 2)) return Utf8Failure{start, std::nullopt};
      if (!continuation(start + 2)) return Utf8Failure{start, 2};
      i = start + 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      if (incomplete(start + 1)) return Utf8Failure{start, std::nullopt};
      const std::uint8_t second = p[start + 1];
      // After F0, values below 90 would be overlong; after F4, values above 8F would pass
      // U+10FFFF, as F4 90 80 80 would be U+110000.
      const bool ok2 = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                       (first >= 0xF1 && first <= 0xF3 && second >= 0x80 && second <= 0xBF) ||
                       (first == 0xF4 && second >= 0x80 && second <= 0x8F);
      if (!ok2) return Utf8Failure{start, 1};
      if (incomplete(start + 2)) return Utf8Failure{start, std::nullopt};
      if (!continuation(start + 2)) return Utf8Failure{start, 2};
      if (incomplete(start + 3)) return Utf8Failure{start, std::nullopt};
      if (!continuation(start + 3)) return Utf8Failure{start, 3};
      i = start + 4;
    } else {
      // Reached by bytes that cannot start a sequence: stray continuation bytes 80 to BF, C0, C1
      // and F5 to FF.
      return Utf8Failure{start, 1};
    }
  }
  return std::nullopt;
}

bool BinaryReader::boolean() {
  const std::uint8_t b = u8();
  if (!ok()) return false;
  if (b > 1) {
    fail(DecodeError::invalid_bool(b));
    return false;
  }
  return b == 1;
}

// The 0 returned on failure is also the index of the first variant, so a caller must check ok()
// before acting on it.
std::uint32_t BinaryReader::variant(std::uint32_t variant_count) {
  const std::uint32_t index = u32();
  if (!ok()) return 0;
  if (index >= variant_count) {
    fail(DecodeError::invalid_variant(index, variant_count));
    return 0;
  }
  return index;
}

bool BinaryReader::option_tag() {
  const std::uint8_t tag = u8();
  if (!ok()) return false;
  if (tag > 1) {
    fail(DecodeError::invalid_option_tag(tag));
    return false;
  }
  return tag == 1;
}

std::string BinaryReader::text() { return std::string(text_view()); }

// The view borrows the reader's input and is valid only as long as those bytes are; text() makes
// an owned copy.
std::string_view BinaryReader::text_view() {
  const std::uint64_t len = u64();
  if (!ok()) return {};
  // The comparison is made on the full 64-bit length, before the casts below, so a huge length
  // cannot shrink into range.
  if (len > remaining()) {
    fail(DecodeError::text_past_end());
    return {};
  }
  const ByteView slice = data_.subspan(pos_, static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  if (auto bad = validate_utf8(slice)) {
    fail(DecodeError::invalid_utf8(bad->valid_up_to, bad->error_len));
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(slice.data()), slice.size());
}

ByteView BinaryReader::bytes_view() {
  const std::uint64_t len = u64();
  if (!ok()) return {};
  // Read element by element on the wire: a sequence cut short is an unexpected end.
  if (len > remaining()) {
    // This differs from text_view(), which reports a length beyond the remaining bytes as
    // TextPastEnd.
    fail(DecodeError::unexpected_eof());
    return {};
  }
  const ByteView slice = data_.subspan(pos_, static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  return slice;
}

// A failed read gives an empty vector, the same as a stored length of 0. The copy is sized from
// the checked view, so a damaged length cannot cause a large allocation.
Bytes BinaryReader::bytes() {
  const ByteView slice = bytes_view();
  return Bytes(slice.begin(), slice.end());
}

}  // namespace kelm::platform::cache_store
