/*
 * Selects at construction the units whose copy can be made early, then copies them in pieces on
 * demand. A unit qualifies when it copies its winner, is not held back and its path occurs once in
 * the whole plan. The copies of a piece run in parallel, and the successful ones are recorded in
 * the shared outputs under their output path.
 */
#include "kelm/merge/output/materialize/copies_ahead.h"

#include <tbb/parallel_for.h>

#include <expected>
#include <map>
#include <string>

#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/output/materialize/unit_strategy.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::output::materialize {
namespace {

using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;

// How many entries write or read each path, spelled in lower case so that paths one file system
// would take for the same file count together.
std::map<std::string, std::size_t, std::less<>> path_uses(std::span<const MergePlanEntry> entries) {
  std::map<std::string, std::size_t, std::less<>> uses;
  for (const auto& entry : entries) {
    // An output "common/A.txt" and a module input "common/a.txt" count as 2 uses of one path, so
    // no copy of it is made early.
    for (const auto& path : entry.target.output_paths()) ++uses[util::ascii_lowercase(path.as_str())];
    if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value))
      for (const auto& path : module->input_paths) ++uses[util::ascii_lowercase(path.as_str())];
  }
  return uses;
}

bool copies_winner(const UnitRunContext& context, const MergePlanEntry& entry) {
  if (!std::holds_alternative<model::merge::MergeFileTarget>(entry.target.value) || !entry.winner) return false;
  if (entry.strategy == MergePlanStrategy::LastWriterOverlay) return true;
  return entry.strategy == MergePlanStrategy::CopyThrough &&
         copy_through_omission(context, std::string(entry.output_path().as_str())) == CopyThroughOmission::None;
}

}  // namespace

// The context and the entries are held by reference, not copied, and must outlive this object.
CopiesAhead::CopiesAhead(const UnitRunContext& context, std::span<const MergePlanEntry> entries,
                         const std::function<bool(std::size_t unit)>& held_back)
    : context_(context), entries_(entries) {
  const auto uses = path_uses(entries);
  for (std::size_t unit = 0; unit < entries.size(); ++unit) {
    const auto& entry = entries[unit];
    if (!copies_winner(context, entry) || held_back(unit)) continue;
    const auto found = uses.find(util::ascii_lowercase(entry.output_path().as_str()));
    if (found != uses.end() && found->second == 1) units_.push_back(unit);
  }
}

bool CopiesAhead::copy_piece(std::size_t turn, MaterializedOutputs& outputs) {
  std::vector<std::size_t> piece;
  for (; next_ < units_.size() && piece.size() < kCopiesAheadPerPiece; ++next_) {
    const std::size_t unit = units_[next_];
    // A skipped overlay still moves next_ on, so it is not looked at again and takes no place in
    // the piece.
    if (unit < turn && entries_[unit].strategy == MergePlanStrategy::LastWriterOverlay) continue;
    piece.push_back(unit);
  }
  // Each task writes just its own slot, so the results need no lock; the outputs are touched only
  // after the loop, on the calling thread.
  std::vector<std::expected<bool, error::MergeError>> copied(piece.size(), false);
  tbb::parallel_for(std::size_t{0}, piece.size(), [&](std::size_t i) {
    copied[i] = copy_contributor_file(context_.inventory, entries_[piece[i]], context_.staging_root());
  });
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (copied[i]) outputs.copied_ahead.emplace(entries_[piece[i]].output_path().as_str(), *copied[i]);
  }
  return next_ < units_.size();
}

}  // namespace kelm::merge::output::materialize
