/*
 * Converts between the bytes of game files and UTF-8 text. Reading picks the encoding from a
 * leading mark, or from whether the bytes are valid UTF-8. Editing reads the file, changes the
 * text and passes it to reencode_paradox_bytes, which works out the encoding again from the
 * original bytes. That step returns nothing when the existing bytes would not survive the round
 * trip.
 */
#include "kelm/game/eu4/text/paradox_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kelm/game/eu4/text/utf8.h"
#include "kelm/util/utf16.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/windows1252.h"

namespace kelm::game::eu4::text {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Tests eight bytes at a time: the mask keeps the top bit of each byte, so the result is nonzero
// as soon as one byte is 0x80 or more. For 11 bytes, one word and then three single bytes are
// tested. The memcpy allows a read from an unaligned address.
bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

enum class Encoding { Utf8, Windows1252 };

}  // namespace

MaybeOwned decode_paradox_bytes(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) {
    std::string out;
    util::decode_utf8_lossy(bytes.substr(3), out);
    return MaybeOwned::owned(std::move(out));
  }
  if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) {
    // The first mark gives only a starting value. For FF FE FE FF 00 41 it says little-endian,
    // then the second mark switches to big-endian and 00 41 reads as "A".
    bool big = bytes.starts_with(kUtf16BeMark);
    std::string_view rest = bytes.substr(2);
    std::string out;
    // A second mark right after the first decides the encoding.
    if (rest.starts_with(kUtf8Mark)) {
      util::decode_utf8_lossy(rest.substr(3), out);
      return MaybeOwned::owned(std::move(out));
    }
    if (rest.starts_with(kUtf16LeMark)) {
      big = false;
      rest.remove_prefix(2);
    } else if (rest.starts_with(kUtf16BeMark)) {
      big = true;
      rest.remove_prefix(2);
    }
    util::decode_utf16(rest, big, out);
    return MaybeOwned::owned(std::move(out));
  }
  // UTF-8 has to be tried before windows-1252: C3 A9 is valid and stays é, while a lone E9
  // followed by an ASCII letter is not valid and becomes é through the fallback. The borrowed
  // result points into `bytes`, which must outlive it.
  if (util::is_valid_utf8(bytes)) return MaybeOwned::borrowed(bytes);
  std::string out;
  util::decode_windows1252(bytes, out);
  return MaybeOwned::owned(std::move(out));
}

MaybeOwned encode_paradox_text(std::string_view text) {
  if (is_ascii(text)) return MaybeOwned::borrowed(text);
  if (auto bytes = util::encode_windows1252(text)) return MaybeOwned::owned(std::move(*bytes));
  return MaybeOwned::borrowed(text);
}

std::optional<std::string> reencode_paradox_bytes(std::string_view existing, std::string_view new_text) {
  if (existing.starts_with(kUtf16LeMark) || existing.starts_with(kUtf16BeMark)) return std::nullopt;
  std::string_view mark;
  std::string_view body = existing;
  Encoding encoding;
  if (existing.starts_with(kUtf8Mark)) {
    mark = kUtf8Mark;
    body = existing.substr(3);
    if (!util::is_valid_utf8(body)) return std::nullopt;
    encoding = Encoding::Utf8;
  } else {
    // Plain ASCII is valid UTF-8, so an é added to an ASCII file is written as the two bytes C3
    // A9.
    encoding = util::is_valid_utf8(body) ? Encoding::Utf8 : Encoding::Windows1252;
  }

  // The existing file must read and re-encode to exactly its own bytes, so that writing it back
  // changes nothing but the edit.
  std::string decoded;
  if (encoding == Encoding::Utf8)
    decoded.assign(body);
  else
    util::decode_windows1252(body, decoded);
  // Edits are made on the text decode_paradox_bytes returns, so the encoding chosen here must lead
  // to the same text.
  if (decode_paradox_bytes(existing).view() != decoded) return std::nullopt;
  if (encoding == Encoding::Windows1252) {
    const auto again = util::encode_windows1252(decoded);
    if (!again || *again != body) return std::nullopt;
  }

  std::string out(mark);
  if (encoding == Encoding::Utf8) {
    out.append(new_text);
  } else {
    auto bytes = util::encode_windows1252(new_text);
    if (!bytes) return std::nullopt;
    out.append(*bytes);
  }
  return out;
}

std::optional<std::string> edit_paradox_bytes(std::string_view existing,
                                              const std::vector<script::parser::RepairTextEdit>& edits) {
  // The offsets in the edits count bytes of this text, not of the file. An é stored as the one
  // byte E9 takes two bytes here, and a UTF-8 mark is not counted.
  std::string text = decode_paradox_bytes(existing).into_string();
  std::vector<const script::parser::RepairTextEdit*> order;
  order.reserve(edits.size());
  for (const auto& e : edits) order.push_back(&e);
  // Applying the edits from the back keeps the offsets of the earlier ones valid. In "abcdef",
  // replacing 1 byte at 4 with "Z" gives "abcdZf", and then 1 byte at 1 with "XY" gives "aXYcdZf".
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->start > b->start; });
  for (const auto* e : order) {
    // Tested before the addition, because a sum that wrapped around could pass the size test
    // below.
    if (e->start > UINT64_MAX - e->length) return std::nullopt;
    const std::uint64_t end = e->start + e->length;
    if (end > text.size()) return std::nullopt;
    if (!is_char_boundary(text, e->start) || !is_char_boundary(text, end)) return std::nullopt;
    text.replace(e->start, e->length, e->replacement);
  }
  return reencode_paradox_bytes(existing, text);
}

}  // namespace kelm::game::eu4::text
