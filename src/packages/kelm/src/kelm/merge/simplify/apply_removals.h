#pragma once
// Takes definitions out of the copied files of a simplified mod. A definition is found by the
// position its index recorded: the key of a top-level assignment or of a direct child of a
// top-level block (decisions sit inside `country_decisions`), or the opening brace of its block
// (events). Files the parser had to recover are left as they are, since writing them back would
// lose whatever recovery dropped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm::merge::simplify {

using DefinitionPosition = std::pair<std::uint64_t, std::uint64_t>;  // line, column
// Game path to the positions of the definitions to remove there, in path order.
using SimplifyRemovals = std::map<std::string, std::set<DefinitionPosition>>;

struct AppliedRemovals {
  std::uint64_t removed_files = 0;
  // The positions that removed nothing (no such statement, or a file left unchanged).
  SimplifyRemovals not_applied;
  // One "simplify: {} has parse issues; left unchanged" per such file.
  std::vector<std::string> warnings;
};

// For each file under `output_dir`: drops the statements at the positions, rewrites the file in
// its own encoding when statements remain and deletes it when none do. A missing file is
// skipped. A write or delete failure is returned.
std::expected<AppliedRemovals, std::string> apply_simplify_removals(std::string_view target_mod_id,
                                                                    const std::filesystem::path& output_dir,
                                                                    const SimplifyRemovals& removals);

}  // namespace kelm::merge::simplify
