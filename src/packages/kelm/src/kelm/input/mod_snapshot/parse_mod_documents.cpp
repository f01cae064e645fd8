/*
 * Turns a mod's file listing into indexed documents and the identities of their bytes. The listing
 * is narrowed to text documents, these are parsed, and the index is built from the results; the
 * digests are then put in the index's document order, which the positional lookups elsewhere rely
 * on. The counters can also be recomputed from a finished index alone.
 */
#include "kelm/input/mod_snapshot/parse_mod_documents.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <unordered_map>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/logging/progress.h"

namespace kelm::input::mod_snapshot {

namespace documents = game::eu4::script::documents;
using game::eu4::script::documents::FamilyParseStats;
using game::eu4::script::documents::family_stats;
using model::semantic::DocumentFamily;

// Both the build and the hashing ahead of a cache check choose their documents here, so the two
// agree on which files are documents.
std::vector<documents::DiscoveredDocument> discover_mod_documents(const std::filesystem::path& root,
                                                                  const std::vector<std::string>& files,
                                                                  const file_filter::FileFilter& filter) {
  std::vector<GamePathBuf> accepted;
  for (const std::string& file : files) {
    if (!filter.accepts(file)) continue;
    if (auto path = GamePathBuf::parse(file)) accepted.push_back(std::move(*path));  // listings hold game paths only
  }
  return documents::discover_text_documents_from_paths(root, accepted);
}

ParsedModDocuments parse_mod_documents(std::string_view steam_id_text, const std::filesystem::path& root,
                                       const std::vector<std::string>& files, const file_filter::FileFilter& filter) {
  ParsedModDocuments out;
  // The inventory takes the listed files without asking the filter again and keeps their order; it
  // also holds files that are not text documents.
  for (const std::string& file : files) {
    if (auto path = GamePathBuf::parse(file)) out.data.inventory_paths.push_back(std::move(*path));
  }

  const std::vector<documents::DiscoveredDocument> discovered = discover_mod_documents(root, files, filter);
  // Asks for digests of every document, as a later check compares the files with them.
  documents::LoadedTextDocuments loaded = documents::parse_text_documents(
      steam_id_text, root, discovered, game::eu4::script::read_and_parse_script_file, documents::DocumentDigests::Every);
  out.parse_stats = loaded.stats;
  out.parse_cache_hits = loaded.stats.parse_cache_hits;
  out.parse_cache_misses = loaded.stats.parse_cache_misses;

  // Parsing is finished by now, so the semantic time covers only the identities and the index.
  const auto started = std::chrono::steady_clock::now();
  std::unordered_map<std::string, DocumentInputIdentity> identities;
  const bool per_file = logging::progress_shown(logging::ProgressDetail::File);
  for (documents::DocumentDigest& digest : loaded.digests) {
    if (per_file) {
      emit_progress_line(fmt::format("{} parse: mod_id={} path={} bytes={}\n", logging::progress_prefix(), steam_id_text,
                                     digest.relative_path, digest.size_bytes),
                         logging::ProgressDetail::File);
    }
    // If a path occurs twice, the later digest wins.
    identities.insert_or_assign(std::move(digest.relative_path), DocumentInputIdentity{digest.size_bytes, std::move(digest.content_hash)});
  }
  out.data.semantic_index = documents::build_semantic_index_from_owned_documents(std::move(loaded.documents));
  out.data.input_identities.reserve(out.data.semantic_index.documents.size());
  for (const model::semantic::DocumentRecord& document : out.data.semantic_index.documents) {
    const auto it = identities.find(document.path.str());
    // An empty entry keeps the positions aligned: if the second of three documents has no digest,
    // the third still finds its identity at position 2.
    if (it == identities.end()) {
      out.data.input_identities.emplace_back(std::nullopt);
      continue;
    }
    out.data.input_identities.emplace_back(std::move(it->second));
    // The identity was moved out, so the entry must go: a second document with this path then gets
    // an empty identity instead of a moved-from one.
    identities.erase(it);
  }
  out.semantic_elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return out;
}

// Three documents of one family, one of them with parse_ok false, and two issues in that one give
// documents 3, parse_failed_documents 1 and issues 2.
DocumentParseStats parse_stats_from_index(const model::semantic::SemanticIndex& index) {
  DocumentParseStats stats;
  // The keys are views into the index's strings, which is fine as the map does not outlive the
  // call. For a repeated pair of mod and path, emplace keeps the first family.
  std::map<std::pair<std::string_view, std::string_view>, DocumentFamily> family_of;
  for (const model::semantic::DocumentRecord& document : index.documents) {
    FamilyParseStats& family = family_stats(stats, document.family);
    family.documents += 1;
    if (!document.parse_ok) family.parse_failed_documents += 1;
    family_of.emplace(std::pair<std::string_view, std::string_view>(document.mod_id, document.path), document.family);
  }
  for (const model::semantic::ParseIssue& issue : index.parse_issues) {
    const auto it = family_of.find({issue.mod_id, issue.path});
    family_stats(stats, it == family_of.end() ? DocumentFamily::Clausewitz : it->second).issues += 1;
  }
  return stats;
}

}  // namespace kelm::input::mod_snapshot
