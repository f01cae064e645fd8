#pragma once
// Writing one archive straight into a byte sink, without holding the archive in memory.
//
// Everything a record points to is written before the record, so the offsets in an archive are
// negative and the root record comes last. Out-of-line data of a list's elements goes first,
// then the elements one after another; the positions the elements need are kept on a stack in
// field order between the two passes. A long text that was written a moment ago (a path or mod
// id repeated by consecutive records) is written once and shared.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/platform/archive/field.h"

namespace kelm::platform::archive {

// Receives the archive's bytes in order. An error ends the write with its text.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects the archive in memory (tests, small archives).
class VectorSink final : public ByteSink {
 public:
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ByteSink& sink);

  // Writes `root` and everything it reaches; gives the archive's length.
  template <typename T>
  std::expected<std::uint64_t, std::string> write_root(const T& root) {
    resolve(root);
    const Layout layout = layout_of<T>();
    pad_to(layout.align);
    std::vector<std::uint8_t> buffer(layout.size, 0);
    std::size_t cursor = 0;
    emit(root, buffer.data(), position_, cursor);
    put(buffer);
    refs_.clear();
    flush();
    if (!error_.empty()) return std::unexpected(error_);
    return position_;
  }

  // The writer's own pass over one field: writes what the field points to.
  template <typename F>
  void resolve(const F& field);
  // The second pass: fills the field's bytes at `out` (absolute position `at`).
  template <typename F>
  void emit(const F& field, std::uint8_t* out, std::uint64_t at, std::size_t& cursor);

 private:
  template <typename E, typename Range>
  void write_list(const Range& range);
  void write_text(std::string_view text);
  void emit_text(std::string_view text, std::uint8_t* out, std::uint64_t at, std::size_t& cursor);
  void emit_offset(std::uint8_t* out, std::uint64_t at, std::uint64_t target);
  void pad_to(std::size_t align);
  void put(std::span<const std::uint8_t> bytes);
  // Zeroed room for the next `size` bytes of the archive, filled in place until the next put.
  std::uint8_t* claim(std::size_t size);
  void advance(std::size_t size);
  void flush();
  void fail(std::string message);

  struct Recent {
    std::string_view text;
    std::uint64_t position = 0;
  };

  static constexpr std::size_t kPrefetchAhead = 8;

  ByteSink& sink_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint64_t> refs_;  // positions of pending out-of-line data, in field order
  std::array<Recent, 4096> recent_{};
  std::string error_;
};

namespace detail {

struct ResolveVisitor {
  ArchiveWriter& writer;
  template <typename F>
  void operator()(F&& field) {
    writer.resolve(field);
  }
};

// Asks the processor for the out-of-line bytes of a record's texts.
struct PrefetchVisitor {
  template <typename F>
  void operator()(F&& field) {
    if constexpr (std::is_same_v<std::remove_cvref_t<F>, std::string>) {
      if (field.size() > kTextSize) __builtin_prefetch(field.data());
    }
  }
};

struct EmitVisitor {
  ArchiveWriter& writer;
  std::uint8_t* out;
  std::uint64_t at;
  std::size_t& cursor;
  std::size_t offset = 0;
  template <typename F>
  void operator()(F&& field) {
    const Layout l = layout_of<std::remove_cvref_t<F>>();
    offset = align_up(offset, l.align);
    writer.emit(field, out + offset, at + offset, cursor);
    offset += l.size;
  }
};

}  // namespace detail

template <typename F>
void ArchiveWriter::resolve(const F& field) {
  using D = std::remove_cv_t<F>;
  if constexpr (IsText<D>::value) {
    if (field.size() > kTextSize) write_text(field);
  } else if constexpr (IsOptional<D>::value) {
    if (field) resolve(*field);
  } else if constexpr (IsVector<D>::value) {
    write_list<typename D::value_type>(field);
  } else if constexpr (IsMap<D>::value) {
    write_list<MapEntry<D>>(field);
  } else if constexpr (IsPair<D>::value) {
    resolve(field.first);
    resolve(field.second);
  } else if constexpr (Record<D>::kDefined) {
    detail::ResolveVisitor visitor{*this};
    Record<D>::fields(visitor, field);
  }
}

template <typename F>
void ArchiveWriter::emit(const F& field, std::uint8_t* out, std::uint64_t at, std::size_t& cursor) {
  using D = std::remove_cv_t<F>;
  if constexpr (IsText<D>::value) {
    emit_text(field, out, at, cursor);
  } else if constexpr (std::is_same_v<D, bool>) {
    out[0] = field ? 1 : 0;
  } else if constexpr (std::is_enum_v<D>) {
    static_assert(Enum<D>::kDefined, "enumeration has no archive description");
    out[0] = static_cast<std::uint8_t>(field);
  } else if constexpr (std::is_integral_v<D>) {
    std::memcpy(out, &field, sizeof(D));
  } else if constexpr (IsAsU32<D>::value) {
    auto put_u32 = [&](std::uint64_t v, std::uint8_t* p) {
      if (v > 0xFFFFFFFFu) fail("value " + std::to_string(v) + " does not fit an archived 32-bit field");
      store_u32(p, static_cast<std::uint32_t>(v));
    };
    if constexpr (IsAsU32<D>::kOptional) {
      out[0] = field.value ? 1 : 0;
      if (field.value) put_u32(*field.value, out + 4);
    } else {
      put_u32(field.value, out);
    }
  } else if constexpr (Leaf<D>::kDefined) {
    Leaf<D>::write(field, out);
  } else if constexpr (IsOptional<D>::value) {
    out[0] = field ? 1 : 0;
    const std::size_t value_at = align_up(1, layout_of<typename D::value_type>().align);
    if (field) emit(*field, out + value_at, at + value_at, cursor);
  } else if constexpr (IsVector<D>::value || IsMap<D>::value) {
    emit_offset(out, at, refs_[cursor++]);
    store_u32(out + 4, static_cast<std::uint32_t>(field.size()));
  } else if constexpr (IsPair<D>::value) {
    const std::size_t second_at = align_up(layout_of<typename D::first_type>().size, layout_of<typename D::second_type>().align);
    emit(field.first, out, at, cursor);
    emit(field.second, out + second_at, at + second_at, cursor);
  } else {
    detail::EmitVisitor visitor{*this, out, at, cursor};
    Record<D>::fields(visitor, field);
  }
}

template <typename E, typename Range>
void ArchiveWriter::write_list(const Range& range) {
  const std::size_t mark = refs_.size();
  if constexpr (std::ranges::random_access_range<Range> && Record<E>::kDefined) {
    // The texts of a long list of records lie all over the heap; asking for those of an element
    // a few places ahead hides most of the wait for them.
    const std::size_t count = std::ranges::size(range);
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kPrefetchAhead < count) {
        detail::PrefetchVisitor prefetch;
        Record<E>::fields(prefetch, range[i + kPrefetchAhead]);
      }
      resolve(range[i]);
    }
  } else {
    for (const auto& element : range) resolve(element);
  }
  const Layout layout = layout_of<E>();
  pad_to(layout.align);
  const std::uint64_t start = position_;
  std::size_t cursor = mark;
  for (const auto& value : range) {
    const std::uint64_t at = position_;
    emit(value, claim(layout.size), at, cursor);
  }
  refs_.resize(mark);
  refs_.push_back(start);
}

}  // namespace kelm::platform::archive
