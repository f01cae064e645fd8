/*
 * Loads discovered documents in two phases: a parallel one that reads and parses each file into
 * its own result slot, and a serial one that moves the slots into the output and counts
 * statistics. The digest setting decides how a non-script file is read: through its family's own
 * loader, or once here so that the same bytes serve both hash and parse. Script files go through
 * the caller's parse function, which supplies their digest. Shared totals are touched only in the
 * serial phase, so they need no locking.
 */
#include "kelm/game/eu4/script/documents/document_loading.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "kelm/game/eu4/script/localisation/localisation_file.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::game::eu4::script::documents {
namespace {

using model::semantic::DocumentFamily;

// One slot of the parallel phase. The document is optional so that slots can be created empty;
// load_one fills it even for a file that cannot be read. The digest stays empty when the read
// failed or no digest was wanted.
struct LoadResult {
  std::optional<TextDocument> document;
  std::optional<DocumentDigest> digest;
};

// Reads a localisation, CSV or JSON file once, for both its digest and its parse.
FileRead read_for_digest(const DiscoveredDocument& doc, std::optional<DocumentDigest>& digest) {
  // A failed read leaves the digest empty and is still returned, so that the family's parser can
  // turn it into an issue.
  FileRead bytes = platform::fs::read_file(doc.path);
  if (bytes) {
    digest = DocumentDigest{doc.relative_path, platform::hash::Blake3Hasher().update(std::span<const std::uint8_t>(*bytes)).finalize_hex(),
                            bytes->size()};
  }
  return bytes;
}

LoadResult load_one(std::string_view mod_id, const std::filesystem::path& root, const DiscoveredDocument& doc,
                    const ScriptParseFn& parse, DocumentDigests digests) {
  LoadResult result;
  // Script files skip this branch even when every digest is wanted, because `parse` returns theirs
  // along with the parsed file.
  if (digests == DocumentDigests::Every && doc.family != DocumentFamily::Clausewitz) {
    const FileRead bytes = read_for_digest(doc, result.digest);
    switch (doc.family) {
      case DocumentFamily::Localisation: {
        localisation::ParsedLocalisation parsed = localisation::localisation_from_read(mod_id, doc.relative_path, bytes);
        // The number picks the TextDocument alternative by position and must match the
        // DocumentFamily order, since document_family derives the family from that position.
        result.document.emplace(std::in_place_index<1>,
                                LocalisationDocument{std::string(mod_id), doc.relative_path, std::move(parsed.definitions),
                                                     std::move(parsed.duplicates), std::move(parsed.issues)});
        break;
      }
      case DocumentFamily::Csv: result.document.emplace(std::in_place_index<2>, csv_document_from_read(mod_id, doc.relative_path, bytes)); break;
      case DocumentFamily::Json:
        result.document.emplace(std::in_place_index<3>, json_document_from_read(mod_id, doc.relative_path, bytes));
        break;
      // Not reached, as the condition above excludes this family; the case keeps the switch
      // complete.
      case DocumentFamily::Clausewitz: break;
    }
    return result;
  }
  switch (doc.family) {
    case DocumentFamily::Clausewitz: {
      // The digest from `parse` is used for its hash and size only, so the relative path is added
      // here to form a DocumentDigest.
      auto [file, digest] = parse(mod_id, root, doc.relative_path);
      if (digest) result.digest = DocumentDigest{doc.relative_path, std::move(digest->content_hash), digest->size_bytes};
      result.document.emplace(std::in_place_index<0>, std::move(file));
      break;
    }
    case DocumentFamily::Localisation: {
      localisation::ParsedLocalisation parsed = localisation::load_localisation_file(mod_id, doc.path, doc.relative_path);
      result.document.emplace(std::in_place_index<1>,
                              LocalisationDocument{std::string(mod_id), doc.relative_path, std::move(parsed.definitions),
                                                   std::move(parsed.duplicates), std::move(parsed.issues)});
      break;
    }
    case DocumentFamily::Csv:
      result.document.emplace(std::in_place_index<2>, load_csv_document(mod_id, doc.path, doc.relative_path));
      break;
    case DocumentFamily::Json:
      result.document.emplace(std::in_place_index<3>, load_json_document(mod_id, doc.path, doc.relative_path));
      break;
  }
  return result;
}

}  // namespace

LoadedTextDocuments parse_text_documents(std::string_view mod_id, const std::filesystem::path& root,
                                         const std::vector<DiscoveredDocument>& documents, const ScriptParseFn& parse,
                                         DocumentDigests digests) {
  // Sized before the tasks start, so no slot moves while workers write. `parse` is shared by all
  // tasks and must tolerate concurrent calls.
  std::vector<LoadResult> results(documents.size());
  // One task per file; each task writes only its own slot.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, documents.size(), 1), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) results[i] = load_one(mod_id, root, documents[i], parse, digests);
  });

  LoadedTextDocuments out;
  out.documents.reserve(documents.size());
  for (LoadResult& result : results) {
    // Dereferencing relies on load_one having filled the document for each family; a new family
    // needs a case there first.
    TextDocument& document = out.documents.emplace_back(std::move(*result.document));
    // Files without a digest add no entry, so this list can be shorter than `documents`; match the
    // two by relative path, not by index.
    if (result.digest) out.digests.push_back(std::move(*result.digest));
    const auto issues = document_issues(document);
    FamilyParseStats& family = family_stats(out.stats, document_family(document));
    family.documents += 1;
    family.issues += issues.size();
    // Counts documents, not issues: a file with three repaired issues adds 3 to `issues` and
    // nothing here, while one with two unrepaired issues adds 2 there and 1 here.
    if (std::ranges::any_of(issues, [](const auto& issue) { return issue.is_unrepaired(); })) family.parse_failed_documents += 1;
    // Only script files carry a cache flag, so hits and misses together equal the number of script
    // documents.
    if (const auto* file = std::get_if<ParsedScriptFile>(&document)) {
      (file->parse_cache_hit ? out.stats.parse_cache_hits : out.stats.parse_cache_misses) += 1;
    }
  }
  return out;
}

}  // namespace kelm::game::eu4::script::documents
