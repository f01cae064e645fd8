#pragma once
// A key repeated in one block is a list of occurrences: matching the baseline's occurrences with
// the mod's tells which were removed and which added. Each resulting patch names its occurrence
// by position and by an identity ordinal (how many earlier occurrences hold an equal value),
// which stays valid while other occurrences come and go.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch {

// The occurrences of one key in document order (assignments or items; their values count).
using Occurrences = std::span<const AstStatement* const>;

// Past this many cells the longest-common-subsequence table is not built: the middle of the two
// lists is matched greedily in order instead, which is still a common subsequence.
inline constexpr std::size_t kMaxListTableCells = std::size_t{1} << 24;

// The kept pairs (base position, mod position), ascending, of two lists given as class ids:
// equal ids are equal elements. Common prefix and suffix first, then the table over the middle;
// on ties the base side advances first.
std::vector<std::pair<std::size_t, std::size_t>> match_occurrences(std::span<const std::uint32_t> base,
                                                                    std::span<const std::uint32_t> mod);

// RemoveListItem for each unmatched base occurrence, then AppendListItem for each unmatched mod
// occurrence, matching by loose value equality.
std::vector<ClausewitzPatch> diff_list_occurrences(const PatchPath& path, std::string_view key, Occurrences base,
                                                   Occurrences mod);
// The degenerate cases: every occurrence of a key that the other side lacks.
void remove_whole_list(const PatchPath& path, std::string_view key, Occurrences base,
                       std::vector<ClausewitzPatch>& out);
void append_whole_list(const PatchPath& path, std::string_view key, Occurrences mod, std::vector<ClausewitzPatch>& out);

// Top-level keys repeated on either side compared again by exact content digests; list patches
// that the loose comparison missed (a quoting change, say) are appended to `patches`, those it
// already produced are not repeated.
void reconcile_root_list_items(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                               std::vector<ClausewitzPatch>& patches);

}  // namespace kelm::merge::address_patch::patch
