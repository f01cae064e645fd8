/*
 * Defines what a snapshot archive contains and which raw values are accepted when it is read. The
 * stored structs are plain data, and each Record specialisation hands the fields of one type to a
 * visitor in a fixed order. The Enum specialisations say which bytes stand for a value of an enum.
 * Rules that span several elements, such as path order and the identity count, are separate
 * functions that work on whole lists or their sizes. The field order is part of the format:
 * reordering a list changes what existing archive bytes mean.
 */
#pragma once
// The records of a per-mod snapshot archive and their conversion from and to `CachedModData`.
//
// Every stored element record mirrors one record of the semantic index field for field, in
// declaration order; the archive descriptions below say how each field is archived. This file
// (with its .cpp) is the one place that knows both forms, so a change of the index records is
// mended here.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kelm/input/mod_snapshot/document_input_identity.h"
#include "kelm/input/mod_snapshot/store/cached_mod_data.h"
#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"
#include "kelm/model/scope/scope_archive.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/platform/archive/field.h"

namespace kelm::input::mod_snapshot::store {

// The fourteen tables of the index, in the order of `SemanticIndex`.
struct StoredSemanticIndex {
  std::vector<model::semantic::DocumentRecord> documents;
  std::vector<model::semantic::ScopeNode> scopes;
  std::vector<model::semantic::SymbolDefinition> symbol_definitions;
  std::vector<model::semantic::SymbolReference> symbol_references;
  std::vector<model::semantic::AliasUsage> alias_usages;
  std::vector<model::semantic::KeyUsage> key_usages;
  std::vector<model::semantic::ScalarAssignment> scalar_assignments;
  std::vector<model::semantic::LocalisationDefinition> localisation_definitions;
  std::vector<model::semantic::LocalisationDuplicate> localisation_duplicates;
  std::vector<model::semantic::UiDefinition> ui_definitions;
  std::vector<model::semantic::ResourceReference> resource_references;
  std::vector<model::semantic::JsonProperty> json_properties;
  std::vector<model::semantic::CsvRow> csv_rows;
  std::vector<model::semantic::ParseIssue> parse_issues;
};

// The root record of a snapshot archive.
struct StoredCachedModData {
  // These four texts do not survive into_cached_mod_data, so a caller that wants to compare them
  // has to do so before converting.
  std::string cache_version;
  std::string snapshot_key;
  std::string semantic_version;
  std::string game;
  StoredSemanticIndex semantic_index;
  // Plain strings here, typed game paths in CachedModData; the rules of a game path are therefore
  // checked again on conversion back.
  std::vector<std::string> inventory_paths;
  // A slot may be empty, but it still counts: validate_identity_count compares the number of slots
  // with the number of documents, not the number of filled ones.
  std::vector<std::optional<DocumentInputIdentity>> input_identities;

  // Takes everything by value and moves it into the record; pass `data` with std::move to avoid a
  // copy of the whole index.
  static StoredCachedModData from_cached_mod_data(std::string cache_version, std::string snapshot_key,
                                                  std::string semantic_version, std::string game, CachedModData data);
  // Fails with the first invalid or out-of-order inventory path.
  std::expected<CachedModData, std::string> into_cached_mod_data() &&;
};

// "mod snapshot input identity count {identities} does not match document count {documents}".
std::expected<void, std::string> validate_identity_count(std::size_t documents, std::size_t identities);

// The first path that does not follow its predecessor in strictly increasing byte order, as
// "mod snapshot inventory paths must be strictly sorted and unique: `{path}` follows `{previous}`".
template <typename Paths, typename Text>
std::expected<void, std::string> validate_strictly_sorted(const Paths& paths, Text text) {
  // Starting at 1 lets an empty list and a list of one path pass, and keeps `i - 1` from wrapping
  // around.
  for (std::size_t i = 1; i < paths.size(); ++i) {
    // Testing for "not less" catches equal neighbours as well as reversed ones. For a, b, b the
    // check stops at i = 2 and reports that `b` follows `b`. Strings compare by unsigned byte, so
    // "B" (66) has to come before "a" (97).
    if (!(text(paths[i - 1]) < text(paths[i]))) {
      return std::unexpected("mod snapshot inventory paths must be strictly sorted and unique: `" + std::string(text(paths[i])) +
                             "` follows `" + std::string(text(paths[i - 1])) + "`");
    }
  }
  return {};
}

}  // namespace kelm::input::mod_snapshot::store

namespace kelm::platform::archive {

namespace semantic = model::semantic;
namespace document = model::document;
namespace stored = input::mod_snapshot::store;

// Accepts 0 to 3. The bound is written out by hand, so a new enumerator past 3 is refused on
// reading until it is raised.
template <>
struct Enum<semantic::DocumentFamily> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 3; }
};
// Accepts 0 to 5, with the same need to raise the bound when the enum grows.
template <>
struct Enum<semantic::SymbolKind> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 5; }
};
// Accepts 0, 1 and 3 to 8. The value 2 lies inside the range but is refused, so a plain upper
// bound would not do here.
template <>
struct Enum<semantic::ScopeKind> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 8 && v != 2; }
};
// The bound comes from the enum's own count constant: with a count of n the last accepted value is
// n - 1, and raising the constant widens the check without an edit here.
template <>
struct Enum<document::SourceRepairEdit> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v < document::kSourceRepairEditCount; }
};
template <>
struct Enum<document::SourceRepairEvidence> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v < document::kSourceRepairEvidenceCount; }
};

// Each use lists the fields as statements separated by semicolons; the macro adds the last one
// inside the function body, and the use supplies the one that ends the struct. `R` is deduced, so
// one list serves a const record as well as a mutable one.
#define KELM_ARCHIVE_RECORD(Type, ...)                  \
  template <>                                           \
  struct Record<Type> {                                 \
    static constexpr bool kDefined = true;              \
    template <typename V, typename R>                   \
    static void fields(V& v, R& r) { __VA_ARGS__; }     \
  }

// Within each list below the order of the calls is the order of the fields in the archive. The
// order of the lists among themselves carries no such meaning.
KELM_ARCHIVE_RECORD(semantic::DocumentRecord, v(r.mod_id); v(r.path); v(r.parse_ok); v(r.family));
KELM_ARCHIVE_RECORD(semantic::ScopeNode, v(as_u32(r.id)); v(r.kind); v(as_u32(r.parent)); v(r.this_scope); v(r.aliases);
                    v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)); v(r.key));
// A specialisation must be declared before anything instantiates the primary template for its
// type, so keep the small records ahead of code that uses the larger ones holding them.
KELM_ARCHIVE_RECORD(semantic::ConditionalRequirement, v(r.when_present); v(r.requires_any_of));
KELM_ARCHIVE_RECORD(semantic::ParamContract, v(r.required_all); v(r.optional); v(r.one_of_groups); v(r.conditional_required));
// Several neighbouring fields here are alike in kind, such as the scope lists and the parameter
// lists. Swapping two of the same type would still compile and decode, with the values in the
// wrong members.
KELM_ARCHIVE_RECORD(semantic::SymbolDefinition, v(r.kind); v(r.id); v(r.module); v(r.name); v(r.mod_id); v(r.path);
                    v(as_u32(r.line)); v(as_u32(r.column)); v(as_u32(r.scope_id)); v(r.this_scope); v(r.inferred_this);
                    v(r.inferred_scopes); v(r.from_scopes); v(r.root_scopes); v(r.parameters); v(r.optional_parameters);
                    v(r.param_contract); v(r.block_parameters));
KELM_ARCHIVE_RECORD(semantic::SymbolReference, v(r.kind); v(r.name); v(r.module); v(r.mod_id); v(r.path); v(as_u32(r.line));
                    v(as_u32(r.column)); v(as_u32(r.scope_id)); v(r.argument_names); v(r.arguments));
KELM_ARCHIVE_RECORD(semantic::AliasUsage, v(r.alias); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column));
                    v(as_u32(r.scope_id)));
KELM_ARCHIVE_RECORD(semantic::KeyUsage, v(r.key); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column));
                    v(as_u32(r.scope_id)); v(r.this_scope));
KELM_ARCHIVE_RECORD(semantic::ScalarAssignment, v(r.key); v(r.value); v(r.mod_id); v(r.path); v(as_u32(r.line));
                    v(as_u32(r.column)); v(as_u32(r.scope_id)));
KELM_ARCHIVE_RECORD(semantic::LocalisationDefinition, v(r.key); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)));
// Holds two lines and no column. The earlier line goes first; both pass through as_u32, so nothing
// in the types would reveal a swap.
KELM_ARCHIVE_RECORD(semantic::LocalisationDuplicate, v(r.key); v(r.mod_id); v(r.path); v(as_u32(r.previous_line));
                    v(as_u32(r.line)));
KELM_ARCHIVE_RECORD(semantic::UiDefinition, v(r.name); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)));
KELM_ARCHIVE_RECORD(semantic::ResourceReference, v(r.kind); v(r.value); v(r.mod_id); v(r.path); v(as_u32(r.line));
                    v(as_u32(r.column)));
KELM_ARCHIVE_RECORD(semantic::CsvRow, v(r.key); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)));
KELM_ARCHIVE_RECORD(semantic::JsonProperty, v(r.key); v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)));
KELM_ARCHIVE_RECORD(document::SourceRepair, v(r.edit); v(r.evidence));
// Line, column and offset are three numbers in a row, told apart by position alone.
KELM_ARCHIVE_RECORD(document::RepairProposal, v(r.edit); v(as_u32(r.line)); v(as_u32(r.column)); v(as_u32(r.offset)));
KELM_ARCHIVE_RECORD(document::LineRange, v(as_u32(r.first)); v(as_u32(r.last)));
KELM_ARCHIVE_RECORD(document::Isolation, v(r.definition); v(as_u32(r.end_line)); v(r.proposals); v(r.dropped));
// The repair and the isolation are archived inside the issue, so a change to the lists of those
// records also changes how parse issues are laid out.
KELM_ARCHIVE_RECORD(semantic::ParseIssue, v(r.mod_id); v(r.path); v(as_u32(r.line)); v(as_u32(r.column)); v(r.message);
                    v(r.repair); v(r.isolation));
KELM_ARCHIVE_RECORD(input::mod_snapshot::DocumentInputIdentity, v(r.size); v(r.digest));
// Has to name each table of the struct. One left out would be dropped on writing and stay empty on
// reading, without an error; a new table needs an entry here and in move_tables.
KELM_ARCHIVE_RECORD(stored::StoredSemanticIndex, v(r.documents); v(r.scopes); v(r.symbol_definitions); v(r.symbol_references);
                    v(r.alias_usages); v(r.key_usages); v(r.scalar_assignments); v(r.localisation_definitions);
                    v(r.localisation_duplicates); v(r.ui_definitions); v(r.resource_references); v(r.json_properties);
                    v(r.csv_rows); v(r.parse_issues));
KELM_ARCHIVE_RECORD(stored::StoredCachedModData, v(r.cache_version); v(r.snapshot_key); v(r.semantic_version); v(r.game);
                    v(r.semantic_index); v(r.inventory_paths); v(r.input_identities));

#undef KELM_ARCHIVE_RECORD

// The tables are independent, so a reader converts them side by side.
template <>
struct ListsSideBySide<stored::StoredSemanticIndex> : std::true_type {};

}  // namespace kelm::platform::archive
