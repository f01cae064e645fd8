#pragma once
// The zero-copy archive format: what a record looks like in the archive.
//
// A record type is described once, by specialising `Record<T>` with a `fields` function that
// hands every field, in declaration order, to a visitor:
//
//   template <> struct Record<Point> {
//     static constexpr bool kDefined = true;
//     template <typename V, typename R> static void fields(V& v, R& r) { v(r.name); v(as_u32(r.x)); }
//   };
//
// The writer, the validator and the reader all walk that one description, so the three cannot
// disagree about a layout. Fields lie one after another at their own alignment; a record's
// alignment is its largest field's and its size a multiple of it.
//
// Archived forms (integers little-endian):
// - text: 8 bytes, alignment 4. Up to 8 bytes inline, unused bytes 0xFF; longer: a first byte
//   0x80 | (length & 0x3F), the length >> 6 in the next 3 bytes, then the i32 offset of the bytes
//   relative to the field. Texts are UTF-8 and shorter than 2^30 bytes.
//   `util::SharedText` is archived as text too.
// - list (std::vector) and map (std::map, or a type that declares `archived_as_map` and keeps its
//   entries in ascending key order; as its entries in that order): i32 offset of
//   the first element relative to the field, then the u32 count; 8 bytes, alignment 4.
// - optional: 1-byte tag (0 absent, 1 present), then the value at its alignment.
// - enumeration: its 1-byte variant index; bool: one byte 0 or 1.
// - u8/u16/u32/u64 as themselves; `as_u32(x)` stores a 64-bit in-memory count or index as u32.
// - `Leaf<T>` specialisations add fixed-size values of other areas (scope slots, 128-bit sets).

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelm/util/shared_bytes.h"
#include "kelm/util/shared_text.h"

namespace kelm::platform::archive {

static_assert(std::endian::native == std::endian::little, "the archive is read in place as little-endian");

// Specialise with `kDefined = true` and `fields(visitor, record)`.
template <typename T>
struct Record {
  static constexpr bool kDefined = false;
};

// Specialise with `kDefined = true` and `static constexpr bool valid(std::uint8_t)`.
template <typename E>
struct Enum {
  static constexpr bool kDefined = false;
};

// Specialise with kDefined, kSize, kAlign, `write(const T&, std::uint8_t*)`, `valid(const
// std::uint8_t*)` and `read(const std::uint8_t*)`.
template <typename T>
struct Leaf {
  static constexpr bool kDefined = false;
};

// Specialise as std::true_type for a record whose lists a reader converts at the same time,
// each on its own task, rather than one after another (the tables of a large index).
template <typename T>
struct ListsSideBySide : std::false_type {};

// A machine-word number (or an optional one) archived as u32.
template <typename I>
struct AsU32 {
  I& value;
};
template <typename I>
AsU32<I> as_u32(I& value) {
  return AsU32<I>{value};
}

// Values an archive may hold: offsets are i32, so an archive stays below 2 GiB.
inline constexpr std::uint64_t kMaxArchiveBytes = 0x7FFFFFFF;
inline constexpr std::uint64_t kMaxTextBytes = 0x3FFFFFFF;
inline constexpr std::size_t kTextSize = 8;
inline constexpr std::size_t kListSize = 8;

struct Layout {
  std::size_t size = 0;
  std::size_t align = 1;
};

constexpr std::size_t align_up(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

// Types archived as text.
template <typename T>
struct IsText : std::false_type {};
template <>
struct IsText<std::string> : std::true_type {};
template <>
struct IsText<util::SharedText> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <>
struct IsVector<util::SharedBytes> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V>
struct IsMap<std::map<K, V>> : std::true_type {};
template <typename T>
  requires requires { typename T::archived_as_map; }
struct IsMap<T> : std::true_type {};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct IsAsU32 : std::false_type {
  static constexpr bool kOptional = false;
};
template <typename I>
struct IsAsU32<AsU32<I>> : std::true_type {
  static constexpr bool kOptional = IsOptional<std::remove_cv_t<I>>::value;
};

// The archived element of a map: the entry as a pair with a mutable key.
template <typename M>
using MapEntry = std::pair<typename M::key_type, typename M::mapped_type>;

template <typename T>
Layout layout_of();

namespace detail {

struct LayoutVisitor {
  Layout layout{0, 1};
  template <typename F>
  void operator()(F&& field) {
    (void)field;
    const Layout l = layout_of<std::remove_cvref_t<F>>();
    layout.size = align_up(layout.size, l.align) + l.size;
    layout.align = std::max(layout.align, l.align);
  }
};

template <typename T>
Layout compute_record_layout() {
  static const T dummy{};
  LayoutVisitor visitor;
  Record<T>::fields(visitor, dummy);
  return Layout{align_up(visitor.layout.size, visitor.layout.align), visitor.layout.align};
}

}  // namespace detail

template <typename T>
Layout layout_of() {
  using D = std::remove_cv_t<T>;
  if constexpr (IsText<D>::value) {
    return {kTextSize, 4};
  } else if constexpr (std::is_same_v<D, bool> || std::is_enum_v<D>) {
    return {1, 1};
  } else if constexpr (std::is_integral_v<D>) {
    return {sizeof(D), sizeof(D)};
  } else if constexpr (IsAsU32<D>::value) {
    if constexpr (IsAsU32<D>::kOptional) return {8, 4};
    else return {4, 4};
  } else if constexpr (Leaf<D>::kDefined) {
    return {Leaf<D>::kSize, Leaf<D>::kAlign};
  } else if constexpr (IsOptional<D>::value) {
    const Layout inner = layout_of<typename D::value_type>();
    return {align_up(align_up(1, inner.align) + inner.size, inner.align), inner.align};
  } else if constexpr (IsVector<D>::value || IsMap<D>::value) {
    return {kListSize, 4};
  } else if constexpr (IsPair<D>::value) {
    const Layout a = layout_of<typename D::first_type>();
    const Layout b = layout_of<typename D::second_type>();
    const std::size_t align = std::max(a.align, b.align);
    return {align_up(align_up(a.size, b.align) + b.size, align), align};
  } else {
    static_assert(Record<D>::kDefined, "type has no archive description");
    static const Layout layout = detail::compute_record_layout<D>();
    return layout;
  }
}

inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::int32_t load_i32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The length of an out-of-line text from its first four bytes.
inline std::uint32_t out_of_line_length(const std::uint8_t* field) {
  return (field[0] & 0x3Fu) | (static_cast<std::uint32_t>(field[1]) << 6) | (static_cast<std::uint32_t>(field[2]) << 14) |
         (static_cast<std::uint32_t>(field[3]) << 22);
}
inline bool is_out_of_line(const std::uint8_t* field) { return field[0] >= 0x80 && field[0] <= 0xBF; }
inline std::size_t inline_length(const std::uint8_t* field) {
  const void* end = std::memchr(field, 0xFF, kTextSize);
  return end == nullptr ? kTextSize : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field);
}

}  // namespace kelm::platform::archive
