#pragma once
// One loaded text document of a mod or the game, of one of the four families, with what
// loading a set of documents reports beside them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/game/eu4/script/documents/csv_document.h"
#include "kelm/game/eu4/script/documents/json_document.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/model/semantic/document_family.h"
#include "kelm/model/semantic/parse_issue.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::documents {

struct LocalisationDocument {
  std::string mod_id;
  std::string relative_path;
  std::vector<model::semantic::LocalisationDefinition> definitions;
  std::vector<model::semantic::LocalisationDuplicate> duplicates;
  std::vector<model::semantic::ParseIssue> issues;
};

// Alternatives in the order of `DocumentFamily`.
using TextDocument = std::variant<ParsedScriptFile, LocalisationDocument, CsvDocument, JsonDocument>;

[[nodiscard]] model::semantic::DocumentFamily document_family(const TextDocument& document);
[[nodiscard]] std::string_view document_mod_id(const TextDocument& document);
[[nodiscard]] std::string_view document_relative_path(const TextDocument& document);
[[nodiscard]] std::span<const model::semantic::ParseIssue> document_issues(const TextDocument& document);

// Digest of one Clausewitz file that could be read.
struct DocumentDigest {
  std::string relative_path;
  std::string content_hash;  // BLAKE3 of the raw bytes, 64 lowercase hex digits
  std::uint64_t size_bytes = 0;

  friend bool operator==(const DocumentDigest&, const DocumentDigest&) = default;
};

struct FamilyParseStats {
  std::uint64_t documents = 0;
  std::uint64_t parse_failed_documents = 0;  // with an issue that is neither repaired nor isolated
  std::uint64_t issues = 0;

  friend bool operator==(const FamilyParseStats&, const FamilyParseStats&) = default;
};

struct DocumentParseStats {
  FamilyParseStats clausewitz;
  FamilyParseStats localisation;
  FamilyParseStats csv;
  FamilyParseStats json;
  std::uint64_t parse_cache_hits = 0;
  std::uint64_t parse_cache_misses = 0;  // an unreadable file counts as a miss

  friend bool operator==(const DocumentParseStats&, const DocumentParseStats&) = default;
};

// The counters of one family.
[[nodiscard]] FamilyParseStats& family_stats(DocumentParseStats& stats, model::semantic::DocumentFamily family);

}  // namespace kelm::game::eu4::script::documents
