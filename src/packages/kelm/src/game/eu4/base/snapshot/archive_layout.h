#pragma once
// The primitives of the zero-copy archive layout that snapshot sections are written in: 8-byte
// texts (inline up to 8 bytes, padded with 0xFF, else length and a relative offset), 8-byte
// lists (relative offset, u32 count), little-endian integers, zero padding. Records are built
// as positions in one growing buffer, out-of-line parts first, and read back with every offset,
// size, alignment and tag checked, since archives come from files and downloads.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::base::snapshot::archive {

inline constexpr std::uint64_t kMaxTextLength = (std::uint64_t{1} << 30) - 1;

// Positions of out-of-line parts, in the order the record's fields will consume them.
struct Refs {
  std::vector<std::uint64_t> positions;
  std::size_t next = 0;
  void push(std::uint64_t p) { positions.push_back(p); }
  std::uint64_t pop() { return positions[next++]; }
};

class Writer {
 public:
  std::uint64_t pos() const { return buffer_.size(); }
  // Zero padding up to `align`, then `size` zero bytes; returns their position.
  std::uint64_t alloc(std::size_t size, std::size_t align);
  // The bytes of a text longer than 8 bytes (0 when it is stored inline).
  std::uint64_t text_body(std::string_view text);
  // Raw bytes appended as they are; returns their position.
  std::uint64_t bytes_body(std::span<const std::uint8_t> bytes);

  void set_u8(std::uint64_t at, std::uint8_t v) { buffer_[at] = v; }
  void set_u16(std::uint64_t at, std::uint16_t v) { store(at, v); }
  void set_u32(std::uint64_t at, std::uint32_t v) { store(at, v); }
  void set_u64(std::uint64_t at, std::uint64_t v) { store(at, v); }
  // A count or position kept as u32; larger values are an error.
  void set_word(std::uint64_t at, std::uint64_t v);
  void set_text(std::uint64_t field, std::string_view text, std::uint64_t body);
  void set_list(std::uint64_t field, std::uint64_t first, std::uint64_t count);

  bool ok() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }
  std::vector<std::uint8_t> finish() && { return std::move(buffer_); }

 private:
  template <typename T>
  void store(std::uint64_t at, T v) {
    std::memcpy(buffer_.data() + at, &v, sizeof(T));
  }
  // Stores at `at` the signed 32-bit offset of `target` from `field`.
  void set_relative(std::uint64_t at, std::uint64_t field, std::uint64_t target);
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  std::vector<std::uint8_t> buffer_;
  std::optional<std::string> error_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  // A record of `size` bytes at `at` inside the archive and aligned.
  bool record(std::uint64_t at, std::uint64_t size, std::uint64_t align);

  std::uint8_t u8(std::uint64_t at) const { return bytes_[at]; }
  std::uint16_t u16(std::uint64_t at) const { return load<std::uint16_t>(at); }
  std::uint32_t u32(std::uint64_t at) const { return load<std::uint32_t>(at); }
  std::uint64_t u64(std::uint64_t at) const { return load<std::uint64_t>(at); }
  // A byte that must be below `limit`.
  std::uint8_t small(std::uint64_t at, std::uint8_t limit, std::string_view what);
  std::string text(std::uint64_t field);
  // The first element's position and the count of a list of `element_size`-byte elements.
  std::pair<std::uint64_t, std::uint32_t> list(std::uint64_t field, std::uint64_t element_size,
                                               std::uint64_t align);

  // Scope indexes index the section's scope list directly: each must name a stored node.
  void set_scope_count(std::uint64_t n) { scope_count_ = n; }
  std::uint64_t scope_index(std::uint64_t at);

  bool ok() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

 private:
  template <typename T>
  T load(std::uint64_t at) const {
    T v;
    std::memcpy(&v, bytes_.data() + at, sizeof(T));
    return v;
  }
  std::optional<std::uint64_t> relative(std::uint64_t at, std::uint64_t field);

  std::span<const std::uint8_t> bytes_;
  std::uint64_t scope_count_ = 0;
  std::optional<std::string> error_;
};

// A list whose elements are written by `Rec`: `Rec::prep(w, item, refs)` writes an element's
// out-of-line parts, `Rec::emit(w, at, item, refs)` the element itself.
template <typename Rec, typename Range>
std::uint64_t write_list_body(Writer& w, const Range& items) {
  Refs refs;
  for (const auto& item : items) Rec::prep(w, item, refs);
  const std::uint64_t first = w.alloc(Rec::kSize * std::size(items), Rec::kAlign);
  std::uint64_t at = first;
  for (const auto& item : items) {
    Rec::emit(w, at, item, refs);
    at += Rec::kSize;
  }
  return first;
}

template <typename Rec>
auto read_list(Reader& r, std::uint64_t field) {
  std::vector<typename Rec::Value> out;
  const auto [first, count] = r.list(field, Rec::kSize, Rec::kAlign);
  if (!r.ok()) return out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) out.push_back(Rec::read(r, first + i * Rec::kSize));
  return out;
}

// Texts as list elements.
struct TextRec {
  using Value = std::string;
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const std::string& s, Refs& refs) { refs.push(w.text_body(s)); }
  static void emit(Writer& w, std::uint64_t at, const std::string& s, Refs& refs) { w.set_text(at, s, refs.pop()); }
  static std::string read(Reader& r, std::uint64_t at) { return r.text(at); }
};

}  // namespace kelm::game::eu4::base::snapshot::archive
