#pragma once
// Inflating a gzip member of independent pieces (parallel_deflate.h) on the thread pool.
//
// Every piece ends with a sync flush, whose last four bytes are 00 00 FF FF, so the pieces are
// found by those bytes and each is inflated into its own place in the output. The four bytes can
// also occur by chance inside compressed data, so a piece counts only if inflating it from its
// start ends exactly where the next one starts, at a block boundary, after exactly one piece's
// worth of output, and without reaching back before its own start. Then inflating the member
// from its start passes through the same states, and the result is the same bytes; the CRC-32
// and the length in the trailer are checked as a whole-member reader checks them. A member of
// any other shape (primed pieces, another writer, damage) gives none: the caller inflates it
// whole, which also gives the errors their usual texts.

#include <cstdint>
#include <optional>

#include "kelm/platform/gzip/gzip.h"

namespace kelm::platform::gzip {

// The member at the start of `input` when it has the shape above and inflates to exactly `size`
// bytes (the bytes after it are not examined); none otherwise.
std::optional<InflatedMember> inflate_independent_pieces(ByteView input, std::uint64_t size);

}  // namespace kelm::platform::gzip
