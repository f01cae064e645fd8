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

namespace kelm::input::mod_snapshot {

// The documents among a mod's listed files: those the filter keeps that are text documents.
[[nodiscard]] std::vector<game::eu4::script::documents::DiscoveredDocument> discover_mod_documents(
    const std::filesystem::path& root, const std::vector<std::string>& files, const file_filter::FileFilter& filter);

[[nodiscard]] ParsedModDocuments parse_mod_documents(std::string_view steam_id_text, const std::filesystem::path& root,
                                                     const std::vector<std::string>& files,
                                                     const file_filter::FileFilter& filter);

// The four families' counters recomputed from an index (a snapshot file does not keep them);
// an issue of a document that is not indexed counts for the Clausewitz family.
[[nodiscard]] DocumentParseStats parse_stats_from_index(const model::semantic::SemanticIndex& index);

}  // namespace kelm::input::mod_snapshot
