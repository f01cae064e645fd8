#pragma once
// Patches described in short readable lines, for the people and handlers deciding a conflict:
// values on one line, escaped and cut, and the first entries of a block a patch brings in or
// takes away.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch_merge {

using patch::AstStatement;
using patch::AstValue;

// Longest rendered value, in characters; longer ones are cut and end in "…".
inline constexpr std::size_t kRenderedValueChars = 80;
// Entries of a block listed before the "… (n more)" line.
inline constexpr std::size_t kListedBlockEntries = 3;

// A value on one line: a scalar's text (a string between double quotes, a boolean yes or no) or
// "{ n entries }" for a block, control characters escaped, cut after 80 characters.
std::string render_patch_value(const AstValue& value);
// An assignment or item as its value on one line; a comment as "# " and its escaped text.
std::string render_statement_short(const AstStatement& statement);
// "  {marker} {key} = {value}" for an assignment, "  {marker} {value}" for an item; none for a
// comment.
std::optional<std::string> block_entry_line(char marker, const AstStatement& statement);
// The entry lines of a block's statements: the first three, then "  {marker} … (n more)".
std::vector<std::string> block_lines(std::span<const AstStatement> statements, char marker);
// One summary line of the patch, followed by the entry lines of a block it inserts, replaces
// with or removes.
std::vector<std::string> describe_patch_lines(const patch::ClausewitzPatch& patch);

}  // namespace kelm::merge::address_patch::patch_merge
