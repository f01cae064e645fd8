/*
 * Walks a parsed script tree once and appends what it finds to a single SemanticIndex.
 * index_script_file opens the File scope and passes the top-level statements to walk_statements,
 * which hands assignments and bare items to their own functions; an item's block returns to
 * walk_statements one level deeper with a newly pushed scope. Scopes are referred to by their
 * position in index.scopes, so a parent has to be pushed before its children. The parameter target
 * and the namespace text travel down as arguments, not as shared state. Culture references are
 * gathered from the whole file after the walk.
 */
#include "kelm/game/eu4/script/walker/statement_walker.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cultures/culture_references.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"
#include "kelm/game/eu4/script/reference/recognition.h"
#include "kelm/game/eu4/script/walker/block_rules.h"
#include "kelm/game/eu4/script/walker/patterns.h"
#include "kelm/game/eu4/script/walker/resource_extraction.h"
#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {

namespace {

using model::scope::MaybeScope;
using model::semantic::AliasUsage;
using model::semantic::KeyUsage;
using model::semantic::ResourceReference;
using model::semantic::ScalarAssignment;
using model::semantic::ScopeKind;
using model::semantic::SemanticIndex;
using model::semantic::UiDefinition;

constexpr bool is_gui_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// The comparison is exact, including case: "iconType" matches and "icontype" does not.
bool is_gui_resource_key(std::string_view key) {
  return key == "icon" || key == "mesh" || key == "pdxmesh" || key == "iconType" || key == "spriteType" ||
         key == "texturefile" || key == "buttonSprite" || key == "quadTextureSprite";
}

// GUI scalar rule of "ui" files: element names and the resources an element points at.
void record_gui_scalar(SemanticIndex& index, const WalkContext& context, std::string_view key,
                       const parser::SpanRange& key_span, std::string_view text) {
  // Both kinds of record carry the position of the key, not of the value. A name that
  // is_valid_gui_name refuses, such as one with a space in it, leaves no definition and raises no
  // error.
  if (key == "name") {
    if (is_valid_gui_name(text)) {
      index.ui_definitions.push_back(UiDefinition{util::SharedText::recent(text), context.mod_id, context.path,
                                                  key_span.start.line, key_span.start.column});
    }
  } else if (is_gui_resource_key(key)) {
    index.resource_references.push_back(ResourceReference{util::SharedText::recent(key), util::SharedText::recent(text),
                                                          context.mod_id, context.path, key_span.start.line,
                                                          key_span.start.column});
  }
}

// Rule A: every whole-word alias inside a scalar value, at the position of the value.
void record_aliases_in_value(SemanticIndex& index, ScopeId scope, const WalkContext& context,
                             const parser::AstValue& value) {
  // A block has no text of its own. For a bare item, the scalars inside it are reached when
  // walk_statements descends, and their aliases are then recorded with the inner scope instead of
  // this one.
  if (!value.is_scalar()) return;
  std::vector<std::string_view> words;
  find_alias_words(value.scalar().text_view(), words);
  const parser::Span at = value.span().start;
  for (std::string_view word : words) {
    // Two aliases in one value give two records with the same line and column, since only the
    // start of the value is known here.
    index.alias_usages.push_back(
        AliasUsage{util::SharedText::recent(word), context.mod_id, context.path, at.line, at.column, scope});
  }
}

// A bare item has no key, so only the aliases and parameters of its value are recorded. A block
// among the items opens a Block scope with an empty key, which key_chain skips, and takes over the
// aliases and this_scope of the scope around it.
void walk_item(SemanticIndex& index, ScopeId scope, WalkContext& context, const parser::AstStatement& item,
               std::optional<std::size_t> param_target, const std::optional<std::string>& namespace_text,
               std::size_t depth) {
  const parser::AstValue& value = item.value();
  record_aliases_in_value(index, scope, context, value);
  // This call already goes through nested blocks, and the walk of the inner statements calls it
  // again with the same target. The repeats do no harm because collect_parameters skips names the
  // definition lists.
  if (param_target) collect_parameters(index, *param_target, value);
  if (!value.is_block()) return;
  // This reference points into index.scopes, which push_scope may reallocate. The aliases and
  // this_scope are therefore copied out first, and `outer` must not be used after the push.
  const model::semantic::ScopeNode& outer = index.scopes[scope];
  AliasMap aliases = outer.aliases;
  const MaybeScope this_scope = outer.this_scope;
  const ScopeId inner =
      push_scope(index, scope, {}, std::move(aliases), value.span().start.line, this_scope, ScopeKind::Block, context);
  walk_statements(value.items(), index, inner, context, param_target, namespace_text, depth + 1);
}

void walk_assignment(SemanticIndex& index, ScopeId scope, WalkContext& context,
                     const parser::AstStatement& assignment, std::optional<std::size_t> param_target,
                     std::optional<std::string>& namespace_text, std::size_t depth) {
  const std::string_view key = assignment.key();
  const parser::SpanRange key_span = assignment.key_span();
  const parser::AstValue& value = assignment.value();
  const bool block = value.is_block();
  const parser::ScalarValue* scalar = value.is_scalar() ? &value.scalar() : nullptr;
  const std::uint64_t line = key_span.start.line;
  const std::uint64_t column = key_span.start.column;

  // An event key with a block at file level defines an event and leaves early, so the key gets no
  // key usage and skips the recognisers below. Its resources are extracted first, which puts their
  // records ahead of those from the event's body. The same key in a deeper scope is treated as a
  // reference further down.
  if (block && index.scopes[scope].kind == ScopeKind::File && reference::is_event_key(key)) {
    extract_resources(index, scope, context, key, key_span, value);
    walk_event_definition(index, scope, context, assignment, namespace_text, depth);
    return;
  }

  // One block for the key of every record below, and for the same key in the thread's other files.
  const util::SharedText key_text = util::SharedText::recent(key);
  // The usage stores the scope the key stands in and that scope's this_scope, not those of a block
  // the key may open.
  index.key_usages.push_back(
      KeyUsage{key_text, context.mod_id, context.path, line, column, scope, index.scopes[scope].this_scope});

  if (scalar != nullptr) {
    index.scalar_assignments.push_back(ScalarAssignment{key_text, util::SharedText::recent(scalar->text_view()),
                                                        context.mod_id, context.path, line, column, scope});
    if (context.file_kind == "ui") record_gui_scalar(index, context, key, key_span, scalar->text_view());
  }

  extract_resources(index, scope, context, key, key_span, value);

  // This covers an alias that is itself the key; aliases within the value are found by
  // record_aliases_in_value below, so one statement can give both.
  if (reference::is_alias_key(key)) {
    index.alias_usages.push_back(AliasUsage{key_text, context.mod_id, context.path, line, column, scope});
  }
  // This writes to the copy held by the enclosing walk_statements call. Later statements of the
  // same level and the blocks under them see the value, while the level above keeps its own. A
  // second "namespace" replaces the first from there on.
  if (scalar != nullptr && key == "namespace") namespace_text = scalar->as_text();

  record_aliases_in_value(index, scope, context, value);
  if (param_target) collect_parameters(index, *param_target, value);

  // A block with an event key gets this far only outside the File scope, so it refers to an event
  // instead of defining one. An empty block is left out, having nothing in it to name the event.
  if (block && !value.items().empty() && reference::is_event_key(key)) {
    reference::recognise_event_reference(index, scope, context, key_span, value);
  }
  reference::recognise_scripted_trigger_reference(index, scope, context, key, key_span);
  // `name = yes` is how a scripted effect without parameters is called, unless the key sets a
  // modifier, a tutorial command or an argument of an enclosing call. The engine's own keywords
  // are never calls, and most `= yes` keys are theirs: asking that first spares the schema
  // lookups of the setting test.
  if (scalar != nullptr && scalar->text_view() == "yes" && !reference::is_builtin_keyword(key) &&
      !reference::is_yes_setting(index, scope, context, key))
    reference::recognise_scripted_effect_reference(index, scope, context, key, key_span, value);

  // Comes last because it records the contents of the block, which have to follow the records of
  // the key itself.
  if (block) walk_block_assignment(index, scope, context, assignment, param_target, namespace_text, depth);
}

// The file's literal culture references, then its culture-group references, each at the start
// of its span, after everything else the walk recorded.
void append_culture_references(SemanticIndex& index, const WalkContext& context, const parser::AstFile& file) {
  const cultures::CultureReferences found = cultures::culture_file_references(file, context.path.view());
  const auto append = [&](const util::SharedText& kind, const std::vector<cultures::CultureReference>& references) {
    for (const cultures::CultureReference& reference : references)
      index.resource_references.push_back(ResourceReference{kind, util::SharedText::recent(reference.name),
                                                            context.mod_id, context.path, reference.span.start.line,
                                                            reference.span.start.column});
  };
  if (found.cultures.empty() && found.groups.empty()) return;
  append(util::SharedText::recent(cultures::kCultureReferenceKind), found.cultures);
  append(util::SharedText::recent(cultures::kCultureGroupReferenceKind), found.groups);
}

}  // namespace

// Emptiness needs its own test, since std::all_of is true for an empty range.
bool is_valid_gui_name(std::string_view name) {
  return !name.empty() && name.size() <= 128 && std::all_of(name.begin(), name.end(), is_gui_name_byte);
}

// The id is the node's position in index.scopes, which is what scope_at and find_on_chain index
// by, so nodes must not be removed or reordered later. A parent that is already in the list has a
// smaller id than its child. The parent id itself is not checked here.
ScopeId push_scope(SemanticIndex& index, std::optional<ScopeId> parent, std::string_view key, AliasMap aliases,
                   std::uint64_t line, MaybeScope this_scope, ScopeKind kind, const WalkContext& context) {
  const ScopeId id = index.scopes.size();
  model::semantic::ScopeNode node;
  node.id = id;
  node.kind = kind;
  node.parent = parent;
  node.this_scope = this_scope;
  node.aliases = std::move(aliases);
  node.mod_id = context.mod_id;
  node.path = context.path;
  node.line = line;
  node.column = 1;
  node.key = util::SharedText::recent(key);
  index.scopes.push_back(std::move(node));
  return id;
}

// Adds names in the order they are first met and descends through nested blocks up to the same
// depth limit as the walk. A target that is not a position in symbol_definitions makes the call do
// nothing.
void collect_parameters(SemanticIndex& index, std::size_t target, const parser::AstValue& value, std::size_t depth) {
  if (target >= index.symbol_definitions.size() || depth > kMaxWalkDepth) return;
  if (value.is_scalar()) {
    std::vector<std::string_view> names;
    find_parameter_names(value.scalar().text_view(), names);
    if (names.empty()) return;
    auto& definition = index.symbol_definitions[target];
    for (std::string_view name : names) {
      const auto listed = [name](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), name) != list.end();
      };
      // Both lists are searched again for each name, so repeats within one value are caught too.
      // With a listed as optional and the names a, b, b found, a is skipped, the first b is added
      // and the second b finds the first.
      if (!listed(definition.parameters) && !listed(definition.optional_parameters)) {
        definition.parameters.emplace_back(name);
      }
    }
    return;
  }
  // Only the values of the inner statements are searched: a "$name$" written in a key is not
  // collected here, nor is one in a comment.
  for (const parser::AstStatement& statement : value.items())
    if (!statement.is_comment()) collect_parameters(index, target, statement.value(), depth + 1);
}

// namespace_text is taken by value, so each level starts from what the enclosing level had seen
// and its own changes end with the call. Statements that are neither assignments nor items, such
// as comments, are passed over.
void walk_statements(std::span<const parser::AstStatement> statements, SemanticIndex& index, ScopeId scope,
                     WalkContext& context, std::optional<std::size_t> param_target,
                     std::optional<std::string> namespace_text, std::size_t depth) {
  // The scope test protects the index.scopes[scope] accesses in walk_item and walk_assignment,
  // which do no check of their own.
  if (depth > kMaxWalkDepth || scope >= index.scopes.size()) return;
  for (const parser::AstStatement& statement : statements) {
    if (statement.is_assignment())
      walk_assignment(index, scope, context, statement, param_target, namespace_text, depth);
    else if (statement.is_item())
      walk_item(index, scope, context, statement, param_target, namespace_text, depth);
  }
}

SemanticIndex index_script_file(const ParsedScriptFile& file, const ProvinceGroupNames& geographic_names,
                                const SchemaQuery* schema) {
  base::builtin::ensure_base_scopes();
  SemanticIndex index;

  WalkContext context;
  context.mod_id = file.mod_id;
  context.path = file.relative_path;
  context.file_kind = file.file_kind;
  context.module_name = file.module_name;
  context.source = file.source;
  // The context keeps plain pointers to the names and the schema query, so both have to stay alive
  // for the length of this call. The schema may be null.
  context.geographic_names = &geographic_names;
  context.family = file.content_family;
  context.schema = schema;

  // Parse issues are noted on the document but do not stop the walk; the statements present in the
  // tree are still indexed.
  index.documents.push_back(model::semantic::DocumentRecord{context.mod_id, context.path,
                                                            model::semantic::parse_ok(file.parse_issues),
                                                            model::semantic::DocumentFamily::Clausewitz});
  index.parse_issues = file.parse_issues;

  // Without a content family, THIS and ROOT are still defined, with an unknown scope. FROM is
  // added only when the family's scope policy names a type for it, so a lookup of FROM may find
  // nothing.
  MaybeScope root = MaybeScope::unknown();
  AliasMap aliases;
  if (file.content_family != nullptr) root = file.content_family->scope_policy.root_scope;
  aliases["THIS"] = root;
  aliases["ROOT"] = root;
  if (file.content_family != nullptr && file.content_family->scope_policy.from_alias) {
    aliases["FROM"] = MaybeScope::known(*file.content_family->scope_policy.from_alias);
  }
  const std::uint64_t line = file.ast.statements.empty() ? 1 : file.ast.statements.front().span().start.line;
  const ScopeId root_scope =
      push_scope(index, std::nullopt, {}, std::move(aliases), line, root, ScopeKind::File, context);

  walk_statements(file.ast.statements, index, root_scope, context, std::nullopt, std::nullopt);

  append_culture_references(index, context, file.ast);

  return index;
}

}  // namespace kelm::game::eu4::script::walker
