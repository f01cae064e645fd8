/*
 * Applies a culture mapping to one file along one of two paths, chosen by the file's path. A
 * culture definition file has its entry keys renamed in a copy, which must parse as a hierarchy
 * both before and after. Any other file is walked with the key chain and rule bindings in step;
 * each step hands back a new statement or nothing, and blocks are rebuilt from the inside out
 * around what changed. References, renames and findings are appended to the shared result during
 * the walk, with spans that point into the input text.
 */
#include "kelm/game/eu4/cultures/culture_rewrite.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "kelm/game/eu4/cultures/culture_context.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/cwt/rule_pack.h"

namespace kelm::game::eu4::cultures {
namespace {

using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;
using script::parser::SpanRange;

// The returned view points into the mapping's own string, so it is valid as long as the mapping is
// left alone.
std::optional<std::string_view> mapping_target(const CultureMapping& mapping, std::string_view name) {
  const auto found = mapping.find(std::string(name));
  if (found == mapping.end()) return std::nullopt;
  return found->second;
}

// The walk of the reference collection, rebuilding only the statements in which something was
// renamed (the tree's nodes cannot be changed in place).
struct RewriteWalk {
  CultureContextWalk& bindings;
  model::game_path::GamePath path;
  model::game_path::GamePathBuf owned_path;
  std::vector<std::string>& chain;
  const CultureMapping& mapping;
  CultureDocumentRewrite& result;

  CultureReference reference(std::string_view name, const SpanRange& span) const {
    return CultureReference{std::string(name), owned_path, span};
  }

  void rename(std::string_view from, std::string_view to, const SpanRange& span) {
    result.renames.push_back(CultureRenameSite{std::string(from), std::string(to), owned_path, span, false});
  }

  // The keys of the list when one of them is a culture key the mapping renames; else empty.
  std::set<std::string, std::less<>> sibling_keys(std::span<const AstStatement> list) const {
    // The bindings must stand at this list's level, because `classify` is asked about its keys.
    // The mapping lookup comes first, so `classify` runs only for keys the mapping contains.
    std::set<std::string, std::less<>> keys;
    if (mapping.empty()) return keys;
    const bool renamed_key = std::ranges::any_of(list, [&](const AstStatement& s) {
      return s.is_assignment() && mapping_target(mapping, s.key()) &&
             bindings.classify(s.key()).key_is_culture;
    });
    if (!renamed_key) return keys;
    // Collects the keys as they were before any rename. With `a` mapped to `b` and both present in
    // the list, `a` finds `b` here and is refused.
    for (const AstStatement& s : list)
      if (s.is_assignment()) keys.emplace(s.key());
    return keys;
  }

  // Rewrites the list; returns a statement for each one that changed.
  std::vector<std::optional<AstStatement>> list(std::span<const AstStatement> statements) {
    const auto siblings = sibling_keys(statements);
    // Index i of `changed` belongs to statement i. An empty slot means the statement is kept,
    // which is also the case for bare items.
    std::vector<std::optional<AstStatement>> changed(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i)
      if (statements[i].is_assignment()) changed[i] = assignment(statements[i], siblings);
    return changed;
  }

  // Gives the new key, or nothing when the key stays. It records the key as a reference either
  // way, provided it is literal and has a role; a key that names only a group is recorded but not
  // renamed.
  std::optional<std::string> renamed_key(const AstStatement& statement, const CultureFieldRoles& roles,
                                         const std::set<std::string, std::less<>>& siblings) {
    const std::string_view key = statement.key();
    const bool group_key = roles.key_is_culture_group || is_reform_assimilation_key(path, chain);
    if ((!group_key && !roles.key_is_culture) || !is_literal_culture_identifier(key)) return std::nullopt;
    if (group_key) result.group_references.push_back(reference(key, statement.key_span()));
    if (!roles.key_is_culture) return std::nullopt;
    std::optional<std::string> renamed;
    if (const auto target = mapping_target(mapping, key)) {
      // Renaming here would put the same key twice in one block, so the key keeps its name and a
      // finding is added instead.
      if (siblings.contains(*target)) {
        result.findings.push_back(CultureFinding{
            "culture_reference_key_collision",
            fmt::format("culture key `{}` cannot be renamed to existing sibling `{}`", key, *target),
            CultureLocation{owned_path, statement.key_span()}});
      } else {
        rename(key, *target, statement.key_span());
        renamed = std::string(*target);
      }
    }
    // Holds the name as it will stand in the result: the new one after a rename, the old one after
    // a refusal or when the mapping lacks it. The span is still that of the input.
    result.culture_references.push_back(reference(renamed ? std::string_view(*renamed) : key, statement.key_span()));
    return renamed;
  }

  // `key` is already the new name if the key was renamed, so the contents are walked under the
  // name they will have in the result.
  std::optional<AstValue> block(std::string_view key, const AstValue& value) {
    chain.emplace_back(key);
    bindings.enter(key);
    auto changed = list(value.items());
    bindings.leave();
    chain.pop_back();
    // Nothing inside changed, so the caller can keep the original value and no node is rebuilt.
    if (std::ranges::none_of(changed, [](const auto& c) { return c.has_value(); })) return std::nullopt;
    std::vector<AstStatement> items;
    items.reserve(changed.size());
    const auto old_items = value.items();
    // Order and count of the items are kept: changed statements are moved in, the others are
    // copied from the old block.
    for (std::size_t i = 0; i < changed.size(); ++i)
      items.push_back(changed[i] ? std::move(*changed[i]) : old_items[i]);
    return AstValue::block(std::move(items), value.span());
  }

  std::optional<AstValue> scalar(std::string_view key, const AstValue& value, const CultureFieldRoles& roles) {
    const ScalarValue& scalar = value.scalar();
    if (!scalar.is_identifier() && !scalar.is_string()) return std::nullopt;
    const std::string_view text = scalar.text();
    if (!is_literal_culture_identifier(text)) return std::nullopt;
    const auto target = mapping_target(mapping, text);
    if (roles.value_is_culture_group) result.group_references.push_back(reference(text, value.span()));
    // Recorded before the rename is carried out, but already under the target name, so the list
    // describes the rewritten file.
    if (roles.value_is_culture) result.culture_references.push_back(reference(target ? *target : text, value.span()));
    if (!target) return std::nullopt;
    if (roles.value_is_culture) {
      rename(text, *target, value.span());
      // Keeps the scalar's kind, so a string stays a string and an identifier stays an identifier.
      return AstValue::scalar(scalar.is_string() ? ScalarValue::string(*target) : ScalarValue::identifier(*target),
                              value.span());
    }
    // Reached only when the mapping has the text but the rules do not call it a culture. For
    // example, `my_culture_flag = saxon` with `saxon` mapped yields a finding and is left as it
    // is. A proven group value, or a key without `culture` in it, is left without a finding.
    if (!roles.value_is_culture_group && key.find("culture") != std::string_view::npos) {
      result.findings.push_back(CultureFinding{
          "unresolved_culture_reference",
          fmt::format("cannot prove that `{} = {}` is a literal culture reference in this context", key, text),
          CultureLocation{owned_path, value.span()}});
    }
    return std::nullopt;
  }

  std::optional<AstStatement> assignment(const AstStatement& statement,
                                         const std::set<std::string, std::less<>>& siblings) {
    // Must come before `block`, which moves the bindings into the key.
    const CultureFieldRoles roles = bindings.classify(statement.key());
    const std::optional<std::string> new_key = renamed_key(statement, roles, siblings);
    // A view into `new_key` or into the statement, both of which outlive the calls below.
    const std::string_view key = new_key ? std::string_view(*new_key) : statement.key();
    const AstValue& value = statement.value();
    std::optional<AstValue> new_value = value.is_block() ? block(key, value) : scalar(key, value, roles);
    if (!new_key && !new_value) return std::nullopt;
    if (new_value) return AstStatement::assignment(key, statement.key_span(), std::move(*new_value), statement.span());
    return AstStatement::assignment(key, statement.key_span(), value, statement.span());
  }
};

// Renames the definition keys of the renamed cultures, each group's direct culture entries.
void rename_definitions(std::vector<AstStatement>& statements, const model::game_path::GamePathBuf& path,
                        const CultureMapping& mapping, CultureDocumentRewrite& result) {
  for (AstStatement& group : statements) {
    if (!group.is_assignment() || !group.value().is_block()) continue;
    std::vector<AstStatement> entries(group.value().items().begin(), group.value().items().end());
    bool renamed = false;
    for (AstStatement& entry : entries) {
      // A metadata key of the group is not a culture, so it stays even if the mapping has an entry
      // of the same name.
      if (!entry.is_assignment() || is_group_metadata_key(entry.key())) continue;
      const auto target = mapping_target(mapping, entry.key());
      if (!target) continue;
      result.renames.push_back(CultureRenameSite{std::string(entry.key()), std::string(*target), path, entry.key_span(), true});
      // Only the key changes; the culture's own block and both spans are carried over.
      entry = AstStatement::assignment(*target, entry.key_span(), entry.value(), entry.span());
      renamed = true;
    }
    if (renamed)
      group = AstStatement::assignment(group.key(), group.key_span(),
                                       AstValue::block(std::move(entries), group.value().span()), group.span());
  }
}

void append_findings(std::vector<CultureFinding>& findings, std::vector<CultureFinding>&& more) {
  for (CultureFinding& finding : more) findings.push_back(std::move(finding));
}

CultureDocumentRewrite rewrite_culture_file(const script::parser::AstFile& file, model::game_path::GamePath path,
                                            const CultureMapping& mapping) {
  CultureDocumentRewrite result;
  CultureDocument document{path.to_owned(), file};
  // A file that is no valid hierarchy to begin with is returned as it came, with the parser's
  // findings and no renames.
  if (auto parsed = parse_culture_hierarchy(std::span(&document, 1)); !parsed) {
    result.findings = std::move(parsed.error());
    result.file = std::move(document.second);
    return result;
  }
  rename_definitions(document.second.statements, document.first, mapping, result);
  if (!result.renames.empty()) {
    // The renamed copy is parsed again because a rename can break the hierarchy. On failure the
    // list of renames is emptied and the untouched input is returned, so the result never reports
    // a rename its file lacks.
    if (auto checked = parse_culture_hierarchy(std::span(&document, 1)); !checked) {
      result.renames.clear();
      append_findings(result.findings, std::move(checked.error()));
      result.file = file;
      return result;
    }
  }
  result.file = std::move(document.second);
  return result;
}

}  // namespace

void rewrite_culture_references(std::vector<AstStatement>& statements, model::game_path::GamePath path,
                                std::vector<std::string>& chain, const CultureMapping& mapping,
                                CultureDocumentRewrite& result) {
  CultureContextWalk bindings(cwt::cwt_query(), path);
  for (const std::string& key : chain) bindings.enter(key);
  RewriteWalk walk{bindings, path, path.to_owned(), chain, mapping, result};
  // The walk reads `statements` through a span, so the changes are written back only once it has
  // finished.
  auto changed = walk.list(statements);
  for (std::size_t i = 0; i < changed.size(); ++i)
    if (changed[i]) statements[i] = std::move(*changed[i]);
}

CultureDocumentRewrite rewrite_culture_document(const script::parser::AstFile& file, model::game_path::GamePath path,
                                                const CultureMapping& mapping) {
  if (is_culture_document_path(path)) return rewrite_culture_file(file, path, mapping);
  CultureDocumentRewrite result;
  // The copy is rewritten in place. `result` is passed along as well, but the walk only appends to
  // its lists and leaves `result.file` to the write-back.
  result.file = file;
  std::vector<std::string> chain;
  rewrite_culture_references(result.file.statements, path, chain, mapping, result);
  return result;
}

}  // namespace kelm::game::eu4::cultures
