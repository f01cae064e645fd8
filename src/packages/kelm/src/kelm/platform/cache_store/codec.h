#pragma once
// The compact binary record encoding shared by every binary cache and data record (parse cache
// entries, compiled rule packs, per-mod diffs and merge bases, the outer snapshot record).
//
// The encoding carries values only: no names, tags, lengths of records or versions. Reader and
// writer agree on the record's shape field by field. Wire rules: little-endian fixed-width
// integers, u64 for every size/count/offset, text = u64 byte length + UTF-8 bytes, optional =
// 1 tag byte (0 absent, 1 present) + value, sequence/map = u64 count + elements, enumeration =
// u32 variant index + payload, records = fields in declaration order.
//
// Writing: a record's encoder is one generic function `void f(auto& out, const T&)` that is run
// twice, once over a `BinarySizer` (exact size) and once over a `BinaryWriter` sized from it, so
// the output buffer is allocated once and never grows.
//
// Reading: `BinaryReader` keeps the first error and from then on returns zero values (counts of
// 0, empty texts), so decoders can read field after field and check once at the end; loops over
// counts must stop on error (`read_sequence` does). Bytes from disk are hostile: a count never
// reserves more than about 1 MiB before the data proves it, texts never allocate beyond the
// bytes that remain, and nesting depth is bounded through `DepthGuard`.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/util/assert.h"

namespace kelm::platform::cache_store {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Memory a damaged count may reserve up front; storage grows past it only as elements decode.
inline constexpr std::size_t kReservationCapBytes = 1'048'576;
// Default bound on record nesting (blocks inside blocks). Deeper data is refused as damaged.
inline constexpr std::size_t kDefaultMaxDepth = 1024;

class DecodeError {
 public:
  enum class Kind {
    UnexpectedEof,   // a fixed-width value, length, tag or index ran past the end
    TextPastEnd,     // a text length larger than the bytes that remain
    InvalidUtf8,
    InvalidBool,
    InvalidOptionTag,
    InvalidVariant,
    InvalidGamePath,
    TooDeep,         // nesting beyond the reader's depth limit
    Custom,          // a record-specific failure built by its owner
  };

  static DecodeError unexpected_eof();
  static DecodeError text_past_end();
  // `valid_up_to` is the index of the first bad byte; `error_len` the length of the bad sequence,
  // or nullopt when the text ends inside a sequence.
  static DecodeError invalid_utf8(std::size_t valid_up_to, std::optional<std::size_t> error_len);
  static DecodeError invalid_bool(std::uint8_t byte);
  static DecodeError invalid_option_tag(std::uint8_t tag);
  static DecodeError invalid_variant(std::uint64_t index, std::uint64_t variant_count);
  // `reason` is the display text of the game-path error kind.
  static DecodeError invalid_game_path(std::string_view text, std::string_view reason);
  static DecodeError too_deep(std::size_t limit);
  static DecodeError custom(std::string message);

  Kind kind() const { return kind_; }
  const std::string& display() const { return message_; }

  friend bool operator==(const DecodeError&, const DecodeError&) = default;

 private:
  DecodeError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// Where UTF-8 validation failed, in the shape the error text reports.
struct Utf8Failure {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;
};
// Validates `bytes` as UTF-8 with the strict rules (no overlongs, surrogates or values above
// U+10FFFF). Returns nullopt when valid.
std::optional<Utf8Failure> validate_utf8(ByteView bytes);
// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8 byte sequence from
// index {}": what went wrong where, for any reader that refuses the bytes.
std::string utf8_failure_text(const Utf8Failure& failure);

namespace detail {
template <typename T>
inline void store_le(std::uint8_t* dst, T value) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) value = std::byteswap(value);
  std::memcpy(dst, &value, sizeof(T));
}
template <typename T>
inline T load_le(const std::uint8_t* src) {
  T value;
  std::memcpy(&value, src, sizeof(T));
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) value = std::byteswap(value);
  return value;
}
}  // namespace detail

// Sizing pass: the same calls as `BinaryWriter`, adding up the bytes they would write.
class BinarySizer {
 public:
  void u8(std::uint8_t) { size_ += 1; }
  void u32(std::uint32_t) { size_ += 4; }
  void u64(std::uint64_t) { size_ += 8; }
  void boolean(bool) { size_ += 1; }
  void variant(std::uint32_t) { size_ += 4; }
  void option_tag(bool) { size_ += 1; }
  void count(std::uint64_t) { size_ += 8; }
  void text(std::string_view s) { size_ += 8 + s.size(); }
  void bytes(ByteView b) { size_ += 8 + b.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Writes into a buffer allocated once at the size the sizing pass computed.
class BinaryWriter {
 public:
  explicit BinaryWriter(std::size_t capacity) : buffer_(capacity) {}

  void u8(std::uint8_t v) { put(v); }
  void u32(std::uint32_t v) { put(v); }
  void u64(std::uint64_t v) { put(v); }
  void boolean(bool v) { put(static_cast<std::uint8_t>(v ? 1 : 0)); }
  void variant(std::uint32_t index) { put(index); }
  void option_tag(bool present) { put(static_cast<std::uint8_t>(present ? 1 : 0)); }
  void count(std::uint64_t n) { put(n); }
  void text(std::string_view s) {
    put(static_cast<std::uint64_t>(s.size()));
    raw(s.data(), s.size());
  }
  void bytes(ByteView b) {
    put(static_cast<std::uint64_t>(b.size()));
    raw(b.data(), b.size());
  }

  std::size_t size() const { return pos_; }
  Bytes finish() && {
    KELM_ASSERT(pos_ == buffer_.size(), "the sizing pass and the writing pass agree on the record size");
    return std::move(buffer_);
  }

 private:
  template <typename T>
  void put(T v) {
    KELM_ASSERT(buffer_.size() - pos_ >= sizeof(T), "the writer stays inside the sized buffer");
    detail::store_le(buffer_.data() + pos_, v);
    pos_ += sizeof(T);
  }
  void raw(const void* data, std::size_t n) {
    KELM_ASSERT(buffer_.size() - pos_ >= n, "the writer stays inside the sized buffer");
    if (n != 0) std::memcpy(buffer_.data() + pos_, data, n);
    pos_ += n;
  }

  Bytes buffer_;
  std::size_t pos_ = 0;
};

// Runs `write(out)` as a sizing pass and then as the writing pass; returns exactly the bytes.
template <typename WriteFn>
Bytes encode_record(WriteFn&& write) {
  BinarySizer sizer;
  write(sizer);
  BinaryWriter writer(sizer.size());
  write(writer);
  return std::move(writer).finish();
}

// Helpers usable with both the sizer and the writer.
template <typename Out, typename Seq, typename ElemFn>
void write_sequence(Out& out, const Seq& seq, ElemFn&& elem) {
  out.count(static_cast<std::uint64_t>(std::size(seq)));
  for (const auto& e : seq) elem(out, e);
}
template <typename Out, typename T, typename ValueFn>
void write_optional(Out& out, const std::optional<T>& value, ValueFn&& fn) {
  out.option_tag(value.has_value());
  if (value) fn(out, *value);
}
template <typename Out, typename Map, typename KeyFn, typename ValueFn>
void write_map(Out& out, const Map& map, KeyFn&& key, ValueFn&& value) {
  out.count(static_cast<std::uint64_t>(map.size()));
  for (const auto& [k, v] : map) {
    key(out, k);
    value(out, v);
  }
}

class BinaryReader {
 public:
  explicit BinaryReader(ByteView bytes, std::size_t max_depth = kDefaultMaxDepth)
      : data_(bytes), max_depth_(max_depth) {}

  bool ok() const { return !error_.has_value(); }
  const std::optional<DecodeError>& error() const { return error_; }
  // Records the first failure; later ones are ignored so that the root cause is reported.
  void fail(DecodeError e) {
    if (!error_) {
      error_ = std::move(e);
      pos_ = data_.size();
    }
  }

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  // The bytes not yet read, for specialised readers of large records that run over them with
  // their own cursor and then `skip` what they consumed (or `fail`).
  ByteView rest() const { return data_.subspan(pos_); }
  void skip(std::size_t n) {
    KELM_ASSERT(n <= remaining(), "a reader skips only bytes it was given");
    pos_ += n;
  }
  // Current nesting depth and its limit, for such readers to apply the same bound.
  std::size_t depth() const { return depth_; }
  std::size_t max_depth() const { return max_depth_; }

  std::uint8_t u8() { return get<std::uint8_t>(); }
  std::uint32_t u32() { return get<std::uint32_t>(); }
  std::uint64_t u64() { return get<std::uint64_t>(); }
  bool boolean();
  // Reads a u32 index and checks it against the number of variants; on failure returns 0.
  std::uint32_t variant(std::uint32_t variant_count);
  // Reads an option tag: true = present.
  bool option_tag();
  // A sequence or map count. Callers reserve through `reservation_for`, never the raw count.
  std::uint64_t count() { return get<std::uint64_t>(); }
  std::string text();
  // The same text as a view into the bytes being read, for fields that are only compared.
  std::string_view text_view();
  Bytes bytes();
  // The same bytes as a view into the bytes being read, for large fields read once.
  ByteView bytes_view();
  // The next `n` raw bytes, for readers of fixed-size groups of fields; null (and an
  // unexpected-end error) when fewer remain.
  const std::uint8_t* take(std::size_t n) {
    if (remaining() < n) {
      fail(DecodeError::unexpected_eof());
      return nullptr;
    }
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
  }

  // Bounds nesting: construct one per level of recursion and check `ok()` on the reader.
  class DepthGuard {
   public:
    explicit DepthGuard(BinaryReader& r) : reader_(r) {
      if (++reader_.depth_ > reader_.max_depth_) reader_.fail(DecodeError::too_deep(reader_.max_depth_));
    }
    ~DepthGuard() { --reader_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    BinaryReader& reader_;
  };

 private:
  template <typename T>
  T get() {
    if (remaining() < sizeof(T)) {
      fail(DecodeError::unexpected_eof());
      return T{};
    }
    T v = detail::load_le<T>(data_.data() + pos_);
    pos_ += sizeof(T);
    return v;
  }

  ByteView data_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  std::optional<DecodeError> error_;
};

// How many elements of `element_size` bytes a sequence of `count` may reserve up front.
inline std::size_t reservation_for(std::uint64_t count, std::size_t element_size) {
  const std::size_t cap = kReservationCapBytes / (element_size == 0 ? 1 : element_size);
  return count < cap ? static_cast<std::size_t>(count) : cap;
}

// Reads a u64 count and then elements until the count or the first failure.
template <typename T, typename ElemFn>
std::vector<T> read_sequence(BinaryReader& r, ElemFn&& elem) {
  const std::uint64_t n = r.count();
  std::vector<T> out;
  if (!r.ok()) return out;
  out.reserve(reservation_for(n, sizeof(T)));
  for (std::uint64_t i = 0; i < n; ++i) {
    out.push_back(elem(r));
    if (!r.ok()) break;
  }
  return out;
}

template <typename T, typename ValueFn>
std::optional<T> read_optional(BinaryReader& r, ValueFn&& fn) {
  if (!r.option_tag() || !r.ok()) return std::nullopt;
  return std::optional<T>(fn(r));
}

// Reads a map; a repeated key keeps the later value.
template <typename K, typename V, typename Compare = std::less<K>, typename KeyFn, typename ValueFn>
std::map<K, V, Compare> read_map(BinaryReader& r, KeyFn&& key, ValueFn&& value) {
  const std::uint64_t n = r.count();
  std::map<K, V, Compare> out;
  for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
    K k = key(r);
    V v = value(r);
    if (!r.ok()) break;
    out.insert_or_assign(std::move(k), std::move(v));
  }
  return out;
}

// Decodes one record from the start of `bytes` with `read(reader) -> T`. Bytes after the record
// are ignored; on failure no partial record escapes.
template <typename T, typename ReadFn>
std::expected<T, DecodeError> decode_record(ByteView bytes, ReadFn&& read,
                                            std::size_t max_depth = kDefaultMaxDepth) {
  BinaryReader reader(bytes, max_depth);
  T value = read(reader);
  if (!reader.ok()) return std::unexpected(*reader.error());
  return value;
}

}  // namespace kelm::platform::cache_store
