/*
 * Walks parsed culture files once, recording groups, group fields and cultures in a catalogue and
 * collecting findings about shape and duplicates. Control goes down a level per method, from
 * document to group to member to culture body, and the path set at the start of a document locates
 * every finding in it. A finding never stops the walk, so one pass reports all of them and the
 * catalogue still holds what could be read. The two entry points differ in what they keep: one
 * gives up the catalogue when there are findings, the other drops the findings.
 */
#include "kelm/game/eu4/cultures/culture_hierarchy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kelm::game::eu4::cultures {
namespace {

using model::game_path::GamePathBuf;
using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::SpanRange;

constexpr std::string_view kMalformed = "malformed_culture_hierarchy";

// "primary" is left out because it is accepted only inside a culture; is_culture_metadata_key adds
// it.
constexpr std::array<std::string_view, 7> kGroupMetadataKeys = {
    "country", "province", "male_names", "female_names", "dynasty_names", "graphical_culture", "second_graphical_culture"};

bool is_names_key(std::string_view key) {
  return key == "male_names" || key == "female_names" || key == "dynasty_names";
}

// A names list holds scalar items and comments only.
bool is_names_list(const AstValue& block) {
  // True for an empty block too, so `male_names = { }` fits, while a nested block or an assignment
  // in the list does not.
  return std::ranges::all_of(block.items(), [](const AstStatement& s) {
    return s.is_comment() || (s.is_item() && s.value().is_scalar());
  });
}

// The contents of country and province blocks are not looked at. A names key with a scalar fails,
// as does `primary = { }`.
bool metadata_value_fits(std::string_view key, const AstValue& value) {
  if (value.is_block()) return key == "country" || key == "province" || (is_names_key(key) && is_names_list(value));
  return key == "primary" || key == "graphical_culture" || key == "second_graphical_culture";
}

// One walk over the documents; records into the catalogue and the findings as it goes.
class HierarchyWalk {
 public:
  // Without `copy_values` the catalogue's values stay empty: the caller wants names and places.
  HierarchyWalk(CultureCatalog& catalog, std::vector<CultureFinding>& findings, bool copy_values = true)
      : catalog_(catalog), findings_(findings), copy_values_(copy_values) {}

  // The path must be set before any statement is visited, since add() dereferences it. Only a
  // pointer is kept, so the caller's path has to outlive the call.
  void document(const GamePathBuf& path, std::span<const AstStatement> statements) {
    path_ = &path;
    for (const AstStatement& statement : statements) top_level(statement);
  }

 private:
  void malformed(std::string message, SpanRange span) { add(kMalformed, std::move(message), span); }

  void add(std::string_view code, std::string message, SpanRange span) {
    findings_.push_back({code, std::move(message), CultureLocation{*path_, span}});
  }

  void top_level(const AstStatement& statement) {
    if (statement.is_comment()) return;
    // Bare items are sorted out first, so key() below is read from assignments only.
    if (statement.is_item() || statement.value().is_scalar()) {
      malformed("expected culture group block", statement.span());
      return;
    }
    const std::string_view key = statement.key();
    // The whole block is skipped here, so a top-level `country = { ... }` adds no group and its
    // members are not checked.
    if (is_culture_metadata_key(key)) {
      malformed("culture metadata cannot appear as a top-level group", statement.key_span());
      return;
    }
    const std::string group(key);
    // A repeated group takes the location of its latest block, and the finding points there as
    // well. The members of each block are still walked, so fields from all of them gather under
    // the one name.
    const auto [it, inserted] = catalog_.groups.insert_or_assign(group, CultureLocation{*path_, statement.key_span()});
    if (!inserted)
      add("duplicate_culture_group", fmt::format("culture group `{}` has multiple definitions", group), statement.key_span());
    for (const AstStatement& member : statement.value().items()) group_member(group, member);
  }

  void group_member(const std::string& group, const AstStatement& statement) {
    if (statement.is_comment()) return;
    if (statement.is_item()) {
      malformed("expected culture or group metadata assignment", statement.span());
      return;
    }
    const std::string_view key = statement.key();
    // This test has to come before the block test below, or `country = { ... }` inside a group
    // would be recorded as a culture.
    if (is_group_metadata_key(key)) {
      check_metadata_value(*path_, key, statement.value(), findings_);
      // A malformed value is recorded all the same. Without copies an empty value stands in, so
      // the key and its place in the order survive, and the check above has already seen the real
      // value.
      catalog_.group_metadata[group].emplace_back(std::string(key), copy_values_ ? statement.value() : AstValue());
      return;
    }
    if (!statement.value().is_block()) {
      malformed("expected culture definition block", statement.key_span());
      return;
    }
    culture(group, statement);
  }

  void culture(const std::string& group, const AstStatement& statement) {
    // Bad fields only add findings; the culture is recorded below whatever its body holds.
    for (const AstStatement& field : statement.value().items()) {
      if (field.is_comment()) continue;
      if (field.is_assignment() && is_culture_metadata_key(field.key()))
        check_metadata_value(*path_, field.key(), field.value(), findings_);
      else
        malformed("unexpected nested culture definition or metadata", field.span());
    }
    std::string name(statement.key());
    CultureDefinition definition{name, group, *path_, statement.key_span(),
                                 copy_values_ ? statement.value() : AstValue()};
    // Cultures are keyed by name alone, so the same name in two groups counts as a duplicate and
    // the later definition, with its group, replaces the earlier one.
    const auto [it, inserted] = catalog_.cultures.insert_or_assign(name, std::move(definition));
    if (!inserted)
      add("duplicate_culture", fmt::format("culture `{}` has multiple definitions or group memberships", name),
          statement.key_span());
  }

  CultureCatalog& catalog_;
  std::vector<CultureFinding>& findings_;
  bool copy_values_ = true;
  const GamePathBuf* path_ = nullptr;
};

}  // namespace

bool is_group_metadata_key(std::string_view key) {
  return std::ranges::find(kGroupMetadataKeys, key) != kGroupMetadataKeys.end();
}

bool is_culture_metadata_key(std::string_view key) { return key == "primary" || is_group_metadata_key(key); }

bool is_culture_document_path(model::game_path::GamePath path) {
  constexpr std::string_view kRoot = "common/cultures/";
  const std::string_view text = path.as_str();
  // The trailing slash keeps out `common/cultures_old/a.txt`, and the size test keeps out the bare
  // folder `common/cultures/`.
  return text.size() > kRoot.size() && text.starts_with(kRoot);
}

void check_metadata_value(const GamePathBuf& relative_path, std::string_view key, const AstValue& value,
                          std::vector<CultureFinding>& findings) {
  if (metadata_value_fits(key, value)) return;
  findings.push_back({kMalformed, fmt::format("malformed culture metadata `{}`", key),
                      CultureLocation{relative_path, value.span()}});
}

std::expected<CultureCatalog, std::vector<CultureFinding>> parse_culture_hierarchy(
    std::span<const CultureDocument> documents) {
  CultureCatalog catalog;
  std::vector<CultureFinding> findings;
  // One walk serves all documents, so a group or culture repeated in another file is found as a
  // duplicate.
  HierarchyWalk walk(catalog, findings);
  for (const auto& [path, file] : documents)
    if (is_culture_document_path(path)) walk.document(path, file.statements);
  if (!findings.empty()) return std::unexpected(std::move(findings));
  return catalog;
}

CultureCatalog culture_catalog_of(const GamePathBuf& relative_path, std::span<const AstStatement> statements,
                                  bool copy_values) {
  CultureCatalog catalog;
  std::vector<CultureFinding> findings;
  // The path is not tested here, unlike in the parse above, and the findings are dropped on
  // return.
  HierarchyWalk(catalog, findings, copy_values).document(relative_path, statements);
  return catalog;
}

}  // namespace kelm::game::eu4::cultures
