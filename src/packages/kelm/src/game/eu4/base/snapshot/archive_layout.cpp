/*
 * Writes and reads a flat binary archive in which fields refer to texts and lists by signed 32-bit
 * offsets relative to the field, so the data holds no pointers. The Writer appends to one growing
 * buffer: space and bodies are laid down first, and the fields are then filled in with the
 * positions this returned. The Reader has a record's range checked by record before its fields are
 * read, and resolves offsets with checks of its own. Problems on either side are reported through
 * fail.
 */
#include "game/eu4/base/snapshot/archive_layout.h"

#include <fmt/format.h>

#include <limits>

#include "util/utf8_validate.h"

namespace kelm::game::eu4::base::snapshot::archive {

// Rounds the end of the buffer up to a multiple of align, which must not be zero: at 13 bytes with
// align 8, (13 + 7) / 8 * 8 = 16. The gap and the new space are zeroed. The result is an offset,
// since a pointer would dangle once the buffer grows.
std::uint64_t Writer::alloc(std::size_t size, std::size_t align) {
  const std::size_t start = (buffer_.size() + align - 1) / align * align;
  buffer_.resize(start + size, 0);
  return start;
}

std::uint64_t Writer::text_body(std::string_view text) {
  // Texts of up to 8 bytes are stored in the field itself by set_text, which then ignores this 0.
  if (text.size() <= 8) return 0;
  if (text.size() > kMaxTextLength) {
    fail(fmt::format("text of {} bytes exceeds the archive's limit of {} bytes", text.size(), kMaxTextLength));
    return 0;
  }
  const std::uint64_t at = buffer_.size();
  buffer_.insert(buffer_.end(), text.begin(), text.end());
  return at;
}

std::uint64_t Writer::bytes_body(std::span<const std::uint8_t> bytes) {
  const std::uint64_t at = buffer_.size();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return at;
}

void Writer::set_word(std::uint64_t at, std::uint64_t v) {
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    fail(fmt::format("value {} does not fit in 32 bits", v));
    return;
  }
  set_u32(at, static_cast<std::uint32_t>(v));
}

void Writer::set_relative(std::uint64_t at, std::uint64_t field, std::uint64_t target) {
  // Signed on both sides, because a target may lie before its field and then gives a negative
  // distance.
  const auto delta = static_cast<std::int64_t>(target) - static_cast<std::int64_t>(field);
  if (delta < std::numeric_limits<std::int32_t>::min() || delta > std::numeric_limits<std::int32_t>::max()) {
    fail("archive offset does not fit in 32 signed bits (the archive would reach 2 GiB)");
    return;
  }
  store(at, static_cast<std::int32_t>(delta));
}

void Writer::set_text(std::uint64_t field, std::string_view text, std::uint64_t body) {
  if (text.size() <= 8) {
    // Fill with 0xFF first: this byte never occurs in UTF-8, so it marks where a shorter text
    // ends. A text of exactly 8 bytes has no end mark.
    std::memset(buffer_.data() + field, 0xFF, 8);
    if (!text.empty()) std::memcpy(buffer_.data() + field, text.data(), text.size());
    return;
  }
  if (text.size() > kMaxTextLength) return;  // refused by text_body
  // A length of 200 is 8 in the low 6 bits and 3 above them, so the word becomes 0x388.
  // Reader::text gets it back as 8 + 3 * 64.
  const auto len = static_cast<std::uint32_t>(text.size());
  // First byte 0x80 + the low 6 bits, then the rest of the length in 3 bytes.
  set_u32(field, 0x80U | (len & 0x3FU) | ((len >> 6) << 8));
  set_relative(field + 4, field, body);  // relative to the field itself, not to its second half
}

// A list field takes 8 bytes: the offset of the first element, then the count.
void Writer::set_list(std::uint64_t field, std::uint64_t first, std::uint64_t count) {
  set_relative(field, field, first);
  set_word(field + 4, count);
}

bool Reader::record(std::uint64_t at, std::uint64_t size, std::uint64_t align) {
  if (!ok()) return false;
  // The size is compared with the bytes that remain, since at + size could wrap around. Testing at
  // first keeps the subtraction from going below zero.
  if (at > bytes_.size() || size > bytes_.size() - at || at % align != 0) {
    fail(fmt::format("record of {} bytes at {} lies outside the archive or is misaligned", size, at));
    return false;
  }
  return true;
}

std::uint8_t Reader::small(std::uint64_t at, std::uint8_t limit, std::string_view what) {
  // The index is not checked here, so the byte must lie within a range that record has accepted.
  // The limit itself is already invalid.
  const std::uint8_t v = bytes_[at];
  if (v >= limit) {
    fail(fmt::format("invalid {} {} at {}", what, v, at));
    return 0;
  }
  return v;
}

std::uint64_t Reader::scope_index(std::uint64_t at) {
  const std::uint32_t v = u32(at);
  // An index out of range is still returned after the failure is reported, so callers must check
  // ok() before using it.
  if (v >= scope_count_) fail(fmt::format("scope index {} at {} is not below the scope count {}", v, at, scope_count_));
  return v;
}

// The offset is read at one position but counted from another: for a long text it sits 4 bytes
// into the field yet is relative to the field's start. A target equal to the archive size is
// accepted, which lets an empty list stand at the very end.
std::optional<std::uint64_t> Reader::relative(std::uint64_t at, std::uint64_t field) {
  const auto delta = static_cast<std::int64_t>(load<std::int32_t>(at));
  const auto target = static_cast<std::int64_t>(field) + delta;
  if (target < 0 || static_cast<std::uint64_t>(target) > bytes_.size()) {
    fail(fmt::format("offset at {} points outside the archive", field));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(target);
}

std::string Reader::text(std::uint64_t field) {
  if (!ok()) return {};
  const std::uint8_t first = bytes_[field];
  std::string_view view;
  // Bytes 0x80 to 0xBF only continue a UTF-8 character and cannot begin a text, so they are free
  // to mark the long form.
  if (first >= 0x80 && first <= 0xBF) {
    const std::uint32_t head = u32(field);
    const std::uint64_t len = (head & 0x3FU) | ((head >> 8) << 6);
    const auto body = relative(field + 4, field);
    if (!body) return {};
    // Lengths up to 8 belong in the inline form, so a long form claiming one is refused.
    if (len <= 8 || len > bytes_.size() - *body) {
      fail(fmt::format("text at {} of {} bytes lies outside the archive", field, len));
      return {};
    }
    view = std::string_view(reinterpret_cast<const char*>(bytes_.data() + *body), len);
  } else {
    std::size_t len = 0;
    while (len < 8 && bytes_[field + len] != 0xFF) ++len;
    view = std::string_view(reinterpret_cast<const char*>(bytes_.data() + field), len);
  }
  if (!util::is_valid_utf8(view)) {
    fail(fmt::format("text at {} is not valid UTF-8", field));
    return {};
  }
  return std::string(view);
}

std::pair<std::uint64_t, std::uint32_t> Reader::list(std::uint64_t field, std::uint64_t element_size,
                                                     std::uint64_t align) {
  if (!ok()) return {0, 0};
  const auto first = relative(field, field);
  const std::uint32_t count = u32(field + 4);
  if (!first) return {0, 0};
  // Dividing the remaining bytes avoids an overflow in count * element_size: with 100 bytes left
  // and elements of 12 bytes, at most 8 fit. An element size of zero is treated as 1 to avoid
  // dividing by zero.
  if (*first % align != 0 || count > (bytes_.size() - *first) / (element_size == 0 ? 1 : element_size)) {
    fail(fmt::format("list at {} of {} elements lies outside the archive or is misaligned", field, count));
    return {0, 0};
  }
  return {*first, count};
}

}  // namespace kelm::game::eu4::base::snapshot::archive
