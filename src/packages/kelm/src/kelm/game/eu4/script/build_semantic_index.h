#pragma once
// One semantic index of a set of parsed script files: every file walked on the data-parallel
// pool, the per-file indexes joined in file order, then what only the whole set tells (the
// scopes scripted effects and triggers run in, FROM and ROOT along calls, the registered
// parameter contracts). The index is the same for any number of threads.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script {

[[nodiscard]] model::semantic::SemanticIndex build_semantic_index(std::span<const ParsedScriptFile> files);

// The same index from files that are no longer needed: each file's tree and text are released
// as soon as it is walked, which keeps the peak memory of a large load down.
[[nodiscard]] model::semantic::SemanticIndex build_semantic_index(std::vector<ParsedScriptFile>&& files);

// The same index, each file's tree released as soon as it is walked while its text stays: for a
// caller that reads the texts again after indexing but has no use for the trees.
[[nodiscard]] model::semantic::SemanticIndex build_semantic_index_releasing_trees(std::span<ParsedScriptFile> files);

// Sees the records of file `i` (its scope ids still its own, from 0) before they are joined, and
// may take or drop some: for a caller that keeps only part of a list, so that the whole list is
// never held. It runs on the pool, for several files at once. The steps after the join see only
// what it left, so it must leave every record they read (the scope inference reads the
// `capital_scope` key usages).
using WalkedFileRecords = std::function<void(std::size_t i, model::semantic::SemanticIndex& records)>;

// `build_semantic_index_releasing_trees`, with each file's records passed to `walked` first.
[[nodiscard]] model::semantic::SemanticIndex build_semantic_index_releasing_trees(std::span<ParsedScriptFile> files,
                                                                                const WalkedFileRecords& walked);

}  // namespace kelm::game::eu4::script
