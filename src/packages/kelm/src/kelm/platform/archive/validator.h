#pragma once
// Checking untrusted archive bytes before anything is read from them in place: every offset and
// count stays inside the buffer, every record and list lies at its alignment, texts are UTF-8
// in their canonical inline or out-of-line form, tags, booleans and enumerations hold declared
// values, and map keys ascend. The check also adds up what turning the archive into owned
// records would allocate and stops at a budget, so a small crafted archive whose fields all
// point at one long text or list cannot make a reader allocate without bound (and the check
// itself does work in proportion to that budget).

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/platform/archive/field.h"

namespace kelm::platform::archive {

// What converting an archive of `archive_bytes` may allocate by default: room for every
// record's own copies of shared texts, yet proportional to the input.
std::uint64_t default_allocation_budget(std::uint64_t archive_bytes);

class ArchiveValidator {
 public:
  ArchiveValidator(std::span<const std::uint8_t> bytes, std::uint64_t allocation_budget);

  // Checks the whole archive with a root record of type T; gives the root's position.
  template <typename T>
  std::expected<std::size_t, std::string> validate_root() {
    const Layout layout = layout_of<T>();
    if (reinterpret_cast<std::uintptr_t>(bytes_.data()) % 16 != 0) fail("archive buffer is not 16-byte aligned");
    else if (bytes_.size() < layout.size) fail("archive of " + std::to_string(bytes_.size()) + " bytes is shorter than its root record");
    if (!error_.empty()) return std::unexpected(error_);
    const std::size_t root = bytes_.size() - layout.size;
    if (root % layout.align != 0) fail("archive root at " + std::to_string(root) + " is misaligned");
    if (!error_.empty() || !charge(sizeof(T)) || !check<T>(root)) return std::unexpected(error_);
    return root;
  }

  // Checks one field of type F at absolute position `at` (its bytes are known to be in bounds).
  template <typename F>
  bool check(std::size_t at);

  const std::string& error() const { return error_; }

 private:
  template <typename E>
  bool check_list(std::size_t at, std::size_t& start, std::uint32_t& count);
  template <typename E>
  bool check_elements(std::size_t start, std::uint32_t count, std::size_t stride);
  // What checking one piece of a long list on its own found: what it charged, and its error.
  struct PieceCheck {
    std::uint64_t charged = 0;
    std::string error;
  };
  bool merge_pieces(std::vector<PieceCheck>& pieces);
  template <typename M>
  bool check_map_keys(std::size_t start, std::uint32_t count);
  bool check_text(std::size_t at);
  bool check_utf8(std::size_t start, std::size_t length);
  bool charge(std::uint64_t bytes);
  bool fail(std::string message);

  std::span<const std::uint8_t> bytes_;
  std::uint64_t budget_;
  std::string error_;
  std::vector<std::pair<std::size_t, std::size_t>> checked_texts_;  // direct-mapped by start
};

namespace detail {

struct CheckVisitor {
  ArchiveValidator& validator;
  std::size_t at;
  std::size_t offset = 0;
  bool ok = true;
  template <typename F>
  void operator()(F&& field) {
    (void)field;
    using D = std::remove_cvref_t<F>;
    const Layout l = layout_of<D>();
    offset = align_up(offset, l.align);
    if (ok) ok = validator.check<D>(at + offset);
    offset += l.size;
  }
};

}  // namespace detail

template <typename F>
bool ArchiveValidator::check(std::size_t at) {
  using D = std::remove_cv_t<F>;
  const std::uint8_t* p = bytes_.data() + at;
  if constexpr (IsText<D>::value) {
    return check_text(at);
  } else if constexpr (std::is_same_v<D, bool>) {
    return p[0] <= 1 || fail("invalid boolean " + std::to_string(p[0]) + " at " + std::to_string(at));
  } else if constexpr (std::is_enum_v<D>) {
    return Enum<D>::valid(p[0]) || fail("invalid variant " + std::to_string(p[0]) + " at " + std::to_string(at));
  } else if constexpr (std::is_integral_v<D>) {
    return true;
  } else if constexpr (IsAsU32<D>::value) {
    if constexpr (IsAsU32<D>::kOptional) {
      return p[0] <= 1 || fail("invalid option tag " + std::to_string(p[0]) + " at " + std::to_string(at));
    }
    return true;
  } else if constexpr (Leaf<D>::kDefined) {
    return Leaf<D>::valid(p) || fail("invalid value at " + std::to_string(at));
  } else if constexpr (IsOptional<D>::value) {
    if (p[0] > 1) return fail("invalid option tag " + std::to_string(p[0]) + " at " + std::to_string(at));
    using V = typename D::value_type;
    return p[0] == 0 || check<V>(at + align_up(1, layout_of<V>().align));
  } else if constexpr (IsVector<D>::value) {
    std::size_t start = 0;
    std::uint32_t count = 0;
    return check_list<typename D::value_type>(at, start, count);
  } else if constexpr (IsMap<D>::value) {
    std::size_t start = 0;
    std::uint32_t count = 0;
    if (!check_list<MapEntry<D>>(at, start, count)) return false;
    // A map's nodes cost more than its entries.
    return charge(std::uint64_t{count} * 48) && check_map_keys<D>(start, count);
  } else if constexpr (IsPair<D>::value) {
    using A = std::remove_cv_t<typename D::first_type>;
    using B = typename D::second_type;
    return check<A>(at) && check<B>(at + align_up(layout_of<A>().size, layout_of<B>().align));
  } else {
    static const D dummy{};
    detail::CheckVisitor visitor{*this, at};
    Record<D>::fields(visitor, dummy);
    return visitor.ok;
  }
}

template <typename E>
bool ArchiveValidator::check_list(std::size_t at, std::size_t& start, std::uint32_t& count) {
  const std::uint8_t* p = bytes_.data() + at;
  count = load_u32(p + 4);
  if (count == 0) return true;
  const Layout layout = layout_of<E>();
  const std::int64_t target = static_cast<std::int64_t>(at) + load_i32(p);
  const std::uint64_t length = std::uint64_t{count} * layout.size;
  if (target < 0 || static_cast<std::uint64_t>(target) + length > bytes_.size()) {
    return fail("list at " + std::to_string(at) + " of " + std::to_string(count) + " elements leaves the archive");
  }
  start = static_cast<std::size_t>(target);
  if (start % layout.align != 0) return fail("list at " + std::to_string(at) + " is misaligned");
  if (!charge(std::uint64_t{count} * sizeof(E))) return false;
  return check_elements<E>(start, count, layout.size);
}

namespace detail {

// Lists of records at least this long are checked in pieces of this many on the thread pool.
inline constexpr std::size_t kParallelCheckElements = 16384;

// Runs `body(i)` for every i in [0, count) on the thread pool.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace detail

// Each piece of a long list is checked by a validator of its own with the whole remaining
// budget; merging the pieces in order then gives exactly the serial check's outcome and error.
template <typename E>
bool ArchiveValidator::check_elements(std::size_t start, std::uint32_t count, std::size_t stride) {
  if constexpr (Record<E>::kDefined) {
    constexpr std::size_t kPiece = detail::kParallelCheckElements;
    if (count >= kPiece) {
      std::vector<PieceCheck> pieces((count + kPiece - 1) / kPiece);
      detail::for_each_index(pieces.size(), [&](std::size_t p) {
        ArchiveValidator piece(bytes_, budget_);
        const std::size_t end = std::min<std::size_t>(count, (p + 1) * kPiece);
        for (std::size_t i = p * kPiece; i < end && piece.check<E>(start + i * stride); ++i) {
        }
        pieces[p] = PieceCheck{budget_ - piece.budget_, std::move(piece.error_)};
      });
      return merge_pieces(pieces);
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!check<E>(start + i * stride)) return false;
  }
  return true;
}

std::string_view archived_text(std::span<const std::uint8_t> bytes, std::size_t at);

template <typename M>
bool ArchiveValidator::check_map_keys(std::size_t start, std::uint32_t count) {
  static_assert(IsText<typename M::key_type>::value, "archived maps are keyed by text");
  const std::size_t stride = layout_of<MapEntry<M>>().size;
  for (std::uint32_t i = 1; i < count; ++i) {
    if (!(archived_text(bytes_, start + (i - 1) * stride) < archived_text(bytes_, start + i * stride))) {
      return fail("map keys at " + std::to_string(start) + " do not ascend");
    }
  }
  return true;
}

}  // namespace kelm::platform::archive
