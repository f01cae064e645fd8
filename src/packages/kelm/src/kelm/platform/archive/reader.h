#pragma once
// Reading a validated archive in place: texts as views into the buffer, lists by position, and
// the conversion of any described record into its owned form. Only bytes that passed
// `ArchiveValidator` for the same root type may be read; the reader itself checks nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kelm/platform/allocator/prefault.h"
#include "kelm/platform/archive/field.h"
#include "kelm/platform/archive/validator.h"

namespace kelm::platform::archive {

class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Byte lists read into shared bytes borrow from `bytes`, which `keeper` holds alive.
  ArchiveReader(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keeper)
      : bytes_(bytes), keeper_(std::move(keeper)) {}

  // The root record's position (the archive's last bytes).
  template <typename T>
  std::size_t root_position() const {
    return bytes_.size() - layout_of<T>().size;
  }

  // The text field at `at`, without copying.
  std::string_view text(std::size_t at) const { return archived_text(bytes_, at); }

  // A list or map field at `at`: the position of its first element and the count.
  struct ListRef {
    std::size_t start = 0;
    std::uint32_t count = 0;
  };
  ListRef list(std::size_t at) const {
    const std::uint8_t* p = bytes_.data() + at;
    return ListRef{static_cast<std::size_t>(static_cast<std::int64_t>(at) + load_i32(p)), load_u32(p + 4)};
  }

  // The owned form of the field of type F at `at`.
  template <typename F>
  void decode(std::size_t at, F& out) const;

  template <typename T>
  T decode_root() const {
    T root{};
    decode(root_position<T>(), root);
    return root;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const void> keeper_;
};

namespace detail {

// Lists at least this long are converted on the thread pool.
inline constexpr std::size_t kParallelElements = 8192;

// Runs `body(begin, end)` over pieces of [0, count) on the thread pool.
void for_each_piece(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body);

// Runs every task on the thread pool and waits for all.
void run_side_by_side(std::vector<std::function<void()>>& tasks);

// Converts a record's fields in order; with `tasks`, list fields are left to tasks instead.
struct DecodeVisitor {
  const ArchiveReader& reader;
  std::size_t at;
  std::vector<std::function<void()>>* tasks = nullptr;
  std::size_t offset = 0;
  template <typename F>
  void operator()(F&& field) {
    using D = std::remove_cvref_t<F>;
    const Layout l = layout_of<D>();
    offset = align_up(offset, l.align);
    if constexpr (IsVector<D>::value) {
      if (tasks != nullptr) {
        tasks->push_back([&reader = reader, position = at + offset, &field] { reader.decode(position, field); });
        offset += l.size;
        return;
      }
    }
    reader.decode(at + offset, field);
    offset += l.size;
  }
};

}  // namespace detail

template <typename F>
void ArchiveReader::decode(std::size_t at, F& out) const {
  using D = std::remove_cv_t<F>;
  const std::uint8_t* p = bytes_.data() + at;
  if constexpr (std::is_same_v<D, std::string>) {
    out.assign(text(at));
  } else if constexpr (std::is_same_v<D, util::SharedText>) {
    // The records of one file repeat its path and mod: they share one block each.
    out = util::SharedText::recent(text(at));
  } else if constexpr (std::is_same_v<D, bool>) {
    out = p[0] != 0;
  } else if constexpr (std::is_enum_v<D>) {
    out = static_cast<D>(p[0]);
  } else if constexpr (std::is_integral_v<D>) {
    std::memcpy(&out, p, sizeof(D));
  } else if constexpr (IsAsU32<D>::value) {
    if constexpr (IsAsU32<D>::kOptional) {
      if (p[0] != 0) out.value = load_u32(p + 4);
      else out.value.reset();
    } else {
      out.value = load_u32(p);
    }
  } else if constexpr (Leaf<D>::kDefined) {
    out = Leaf<D>::read(p);
  } else if constexpr (IsOptional<D>::value) {
    using V = typename D::value_type;
    if (p[0] == 0) {
      out.reset();
    } else {
      decode(at + align_up(1, layout_of<V>().align), out.emplace());
    }
  } else if constexpr (std::is_same_v<D, util::SharedBytes>) {
    const ListRef ref = list(at);
    const auto bytes = bytes_.subspan(ref.start, ref.count);
    out = keeper_ ? util::SharedBytes(bytes, keeper_) : util::SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } else if constexpr (IsVector<D>::value) {
    using E = typename D::value_type;
    const ListRef ref = list(at);
    const std::size_t stride = layout_of<E>().size;
    if constexpr (sizeof(E) == 1 && std::is_integral_v<E> && !std::is_same_v<E, bool>) {
      if (stride == 1) {
        // A byte list is stored as it is: one copy, without zero-filling hundreds of megabytes
        // first and converting them byte by byte.
        const auto* first = reinterpret_cast<const E*>(bytes_.data() + ref.start);
        out.assign(first, first + ref.count);
        return;
      }
    }
    out.clear();
    if (ref.count >= detail::kParallelElements) {
      // The fresh storage of a long list is faulted in on every core rather than page by page
      // while the elements are made.
      out.reserve(ref.count);
      platform::prefault(out.data(), ref.count * sizeof(E));
    }
    out.resize(ref.count);
    // Elements are independent, so a long list of records is converted in parallel pieces.
    E* elements = out.data();
    auto convert = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) decode(ref.start + i * stride, elements[i]);
    };
    if constexpr (std::is_arithmetic_v<E>) {
      convert(0, ref.count);
    } else if (ref.count < detail::kParallelElements) {
      convert(0, ref.count);
    } else {
      detail::for_each_piece(ref.count, convert);
    }
  } else if constexpr (IsMap<D>::value) {
    using E = MapEntry<D>;
    const ListRef ref = list(at);
    const std::size_t stride = layout_of<E>().size;
    out.clear();
    for (std::uint32_t i = 0; i < ref.count; ++i) {
      E entry;
      decode(ref.start + i * stride, entry);
      out.emplace_hint(out.end(), std::move(entry));
    }
  } else if constexpr (IsPair<D>::value) {
    using A = std::remove_cv_t<typename D::first_type>;
    using B = typename D::second_type;
    decode(at, out.first);
    decode(at + align_up(layout_of<A>().size, layout_of<B>().align), out.second);
  } else if constexpr (ListsSideBySide<D>::value) {
    std::vector<std::function<void()>> tasks;
    detail::DecodeVisitor visitor{*this, at, &tasks};
    Record<D>::fields(visitor, out);
    detail::run_side_by_side(tasks);
  } else {
    detail::DecodeVisitor visitor{*this, at};
    Record<D>::fields(visitor, out);
  }
}

}  // namespace kelm::platform::archive
