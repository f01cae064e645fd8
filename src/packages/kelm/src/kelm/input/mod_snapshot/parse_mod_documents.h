#pragma once
// Building a mod's analysed form from its files: the listed content files kept by the filter,
// their documents parsed (through the parse cache) and indexed, with the size and digest of
// every document whose bytes were read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/input/file_filter/file_filter.h"
#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/input/mod_snapshot/walked_scripts.h"

namespace kelm::input::mod_snapshot {

// The documents among a mod's listed files: those the filter keeps that are text documents.
[[nodiscard]] std::vector<game::eu4::script::documents::DiscoveredDocument> discover_mod_documents(
    const std::filesystem::path& root, const std::vector<std::string>& files, const file_filter::FileFilter& filter);

// How a mod's script records are come by and kept.
struct ScriptRecordOptions {
  // Walks kept by an earlier input: a script file with their bytes at their path takes their
  // records instead of being parsed and walked.
  const KnownScripts* known = nullptr;
  // The index holds only what the merge reads (`merge_reads`); the whole walk of every script
  // file is kept aside in `ParsedModDocuments::walked`.
  bool merge_reads = false;
};

[[nodiscard]] ParsedModDocuments parse_mod_documents(std::string_view steam_id_text, const std::filesystem::path& root,
                                                     const std::vector<std::string>& files,
                                                     const file_filter::FileFilter& filter,
                                                     const ScriptRecordOptions& options = {});

// The four families' counters recomputed from an index (a snapshot file does not keep them);
// an issue of a document that is not indexed counts for the Clausewitz family.
[[nodiscard]] DocumentParseStats parse_stats_from_index(const model::semantic::SemanticIndex& index);

}  // namespace kelm::input::mod_snapshot
