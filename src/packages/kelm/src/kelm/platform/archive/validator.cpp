/*
 * Checks archived texts and keeps the budget and error state that the validator's templates share.
 * A text passes form or bounds checks before its UTF-8 scan, and the first failure's message is
 * the one kept. `archived_text` checks nothing itself, so map keys are compared through it only
 * after their list has passed.
 */
#include "kelm/platform/archive/validator.h"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "kelm/util/utf8_validate.h"

namespace kelm::platform::archive {
namespace {

constexpr std::size_t kCheckedTextSlots = 4096;

}  // namespace

// The flat 64 MiB leaves room for tiny archives; a 1 MiB archive gets 64 + 32 = 96 MiB.
std::uint64_t default_allocation_budget(std::uint64_t archive_bytes) {
  // Converted records are larger than their archived form (owned strings, vectors, map nodes),
  // and shared texts are copied once per record that names them.
  return (std::uint64_t{64} << 20) + archive_bytes * 32;
}

// One slot per 256 archive bytes, from 16 up to the cap, which 1 MiB reaches. SIZE_MAX marks an
// empty slot, as no text inside the buffer starts there.
ArchiveValidator::ArchiveValidator(std::span<const std::uint8_t> bytes, std::uint64_t allocation_budget)
    : bytes_(bytes),
      budget_(allocation_budget),
      checked_texts_(std::clamp<std::size_t>(bytes.size() / 256, 16, kCheckedTextSlots), {SIZE_MAX, 0}) {}

std::string_view archived_text(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint8_t* p = bytes.data() + at;
  if (!is_out_of_line(p)) return {reinterpret_cast<const char*>(p), inline_length(p)};
  const std::size_t start = static_cast<std::size_t>(static_cast<std::int64_t>(at) + load_i32(p + 4));
  return {reinterpret_cast<const char*>(bytes.data() + start), out_of_line_length(p)};
}

bool ArchiveValidator::check_text(std::size_t at) {
  const std::uint8_t* p = bytes_.data() + at;
  if (!is_out_of_line(p)) {
    const std::size_t length = inline_length(p);
    // The length stops at the first 0xFF, a byte UTF-8 never uses, so the rest must be padding
    // too.
    if (!std::all_of(p + length, p + kTextSize, [](std::uint8_t b) { return b == 0xFF; })) {
      return fail("inline text at " + std::to_string(at) + " has bytes after its end");
    }
    return check_utf8(at, length);
  }
  const std::uint64_t length = out_of_line_length(p);
  // Signed 64-bit arithmetic lets a negative offset show up as a negative start instead of
  // wrapping.
  const std::int64_t start = static_cast<std::int64_t>(at) + load_i32(p + 4);
  if (start < 0 || static_cast<std::uint64_t>(start) + length > bytes_.size()) {
    return fail("text at " + std::to_string(at) + " of " + std::to_string(length) + " bytes leaves the archive");
  }
  // Charged before the lookup, so a repeated text still counts in full; a hit saves only the UTF-8
  // scan.
  if (!charge(length)) return false;
  auto& slot = checked_texts_[static_cast<std::size_t>(start) % checked_texts_.size()];
  if (slot.first == static_cast<std::size_t>(start) && slot.second == length) return true;
  if (!check_utf8(static_cast<std::size_t>(start), length)) return false;
  slot = {static_cast<std::size_t>(start), length};
  return true;
}

bool ArchiveValidator::check_utf8(std::size_t start, std::size_t length) {
  const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + start), length);
  return util::is_valid_utf8(text) || fail("text at " + std::to_string(start) + " is not UTF-8");
}

bool ArchiveValidator::charge(std::uint64_t bytes) {
  // Comparing first keeps the unsigned budget from wrapping below zero.
  if (bytes > budget_) return fail("archive would allocate more than its budget when read");
  budget_ -= bytes;
  return true;
}

bool ArchiveValidator::merge_pieces(std::vector<PieceCheck>& pieces) {
  for (PieceCheck& piece : pieces) {
    // A piece charged more than is left: the serial check runs out of budget within it, before
    // any error of its own.
    if (!charge(piece.charged)) return false;
    if (!piece.error.empty()) {
      // Assigned directly because the piece's own `fail` has already added the prefix.
      error_ = std::move(piece.error);
      return false;
    }
  }
  return true;
}

bool ArchiveValidator::fail(std::string message) {
  if (error_.empty()) error_ = "invalid archive: " + std::move(message);
  return false;
}

namespace detail {

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body) {
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { body(i); });
}

}  // namespace detail

}  // namespace kelm::platform::archive
