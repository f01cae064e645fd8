/*
 * Turns the parsed nodes of one rule file into entries of a shared schema graph. compile_rule_file
 * walks the top-level statements; the key decides whether a value feeds a lookup table, a typed
 * root, an alias or a plain root, and bodies are lowered recursively through statement, value and
 * block_items, which call each other. Option comments gather in a pending list until the next
 * statement takes or drops them. The graph is changed in place, so files add to one another and an
 * error leaves earlier additions behind. Once the files are in, finish_schema_graph derives the
 * scope list and freezes the graph.
 */
#include "kelm/game/schema/compile/rule_compiler.h"

#include "kelm/game/schema/unicode_space.h"
#include "kelm/logging/log.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace kelm::game::schema::compile {
namespace {

using syntax::SchemaNode;
using syntax::SchemaNodeKind;
using syntax::SchemaScalarKind;
using Fields = std::vector<CompiledRuleField>;
using Pending = std::vector<std::string_view>;

constexpr std::string_view kLogTarget = "kelm::schema::compile";

struct Bracketed {
  std::string_view prefix;
  std::string_view argument;
};

// Splits a key such as `type[event]` into prefix `type` and argument `event`. The cut is at the
// first `[` and the last character must be `]`, so `alias[effect:a[b]]` keeps `effect:a[b]` as its
// argument and `a[]` yields an empty one. Both parts are views into `key`, so the caller must keep
// that string alive.
std::optional<Bracketed> bracketed(std::string_view key) {
  const auto open = key.find('[');
  if (open == std::string_view::npos || key.size() < open + 2 || key.back() != ']') return std::nullopt;
  return Bracketed{key.substr(0, open), key.substr(open + 1, key.size() - open - 2)};
}

// Boolean keys are spelled back as `yes` or `no`, so the result is an owned string. Callers that
// keep views of it, as bracketed returns, must store it in a local first.
std::string key_text(const SchemaNode& assignment) {
  if (assignment.scalar.kind == SchemaScalarKind::Boolean) return assignment.scalar.boolean ? "yes" : "no";
  return std::string(assignment.scalar.text);
}

const SchemaNode& looked_through(const SchemaNode& n) {
  const SchemaNode* p = &n;
  while (p->kind == SchemaNodeKind::Item && p->child) p = p->child.get();
  return *p;
}

// The words are views into `s`. A blank is skipped by its full byte length, which matters for
// multi-byte Unicode spaces; runs of blanks never produce an empty word, and a blank input gives
// an empty list.
std::vector<std::string_view> split_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const auto n = leading_space_length(s.substr(i))) {
      i += n;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && leading_space_length(s.substr(j)) == 0) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Removes one outer pair, and only when both ends are present, so an option value may be written
// `{ a b }` or `a b`. Blanks inside the braces stay for split_space to drop.
std::string_view strip_braces(std::string_view v) {
  if (v.size() >= 2 && v.front() == '{' && v.back() == '}') return v.substr(1, v.size() - 2);
  return v;
}

// Accepts one optional `+` followed by decimal digits. The digit check turns away `-1`, and
// from_chars reports a number past the 32-bit range, such as 4294967296, which gives nullopt
// rather than a wrapped value.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Tells a flag from prose for option comments without `=`. One blank, dot or other character
// outside this set makes the text prose: `required` is a flag, while `Must be set.` ends up in the
// description.
bool is_flag_word(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == ':' || c == '-' || c == '[' || c == ']' || c == '<' || c == '>';
    if (!ok) return false;
  }
  return true;
}

void append_description(CompiledFieldAttributes& a, std::string_view text) {
  if (text.empty()) return;
  if (a.description) {
    a.description->push_back('\n');
    a.description->append(text);
  } else {
    a.description = std::string(text);
  }
}

// Takes the scalars and type markers of a block in order and passes over nested blocks,
// assignments and comments. A lone scalar counts as a list of one, so `{ a b }` gives a and b, and
// plain `a` gives just a.
std::vector<std::string> value_list(const SchemaNode& node) {
  std::vector<std::string> out;
  if (const auto* items = syntax::block_items(node)) {
    for (const auto& item : *items) {
      const auto& n = looked_through(item);
      if (n.kind != SchemaNodeKind::Scalar && n.kind != SchemaNodeKind::TypeMarker) continue;
      if (auto t = syntax::scalar_text(n)) out.push_back(std::move(*t));
    }
    return out;
  }
  const auto& n = looked_through(node);
  if (n.kind == SchemaNodeKind::Scalar || n.kind == SchemaNodeKind::TypeMarker) {
    if (auto t = syntax::scalar_text(n)) out.push_back(std::move(*t));
  }
  return out;
}

// Merges by name, so one enum or value set may be declared in several places. The first list is
// stored as read; later ones add just the values not yet held, in first-seen order: a, b followed
// by b, c ends as a, b, c. An empty list leaves no entry.
void add_named_values(std::map<std::string, std::vector<std::string>>& map, std::string_view name,
                      const SchemaNode& value) {
  auto values = value_list(value);
  if (values.empty()) return;
  auto [it, inserted] = map.try_emplace(std::string(name));
  if (inserted) {
    it->second = std::move(values);
    return;
  }
  for (auto& v : values)
    if (std::find(it->second.begin(), it->second.end(), v) == it->second.end()) it->second.push_back(std::move(v));
}

struct ParsedSubtypeKey {
  bool negated;
  std::string_view name;
};

// `subtype[!x]` gives a negated guard on x, `subtype[x]` a plain one. The name is a view into
// `key`.
std::optional<ParsedSubtypeKey> parse_subtype_key(std::string_view key) {
  const auto b = bracketed(key);
  if (!b || b->prefix != "subtype") return std::nullopt;
  if (b->argument.starts_with('!')) return ParsedSubtypeKey{true, b->argument.substr(1)};
  return ParsedSubtypeKey{false, b->argument};
}

// A doc comment joins the options waiting for the next statement; an ordinary comment discards
// those gathered so far. The entries are views of node text, so the nodes must outlive the list.
void feed(Pending& pending, const SchemaNode& comment) {
  if (comment.doc) {
    pending.push_back(comment.text);
  } else {
    pending.clear();
  }
}

// Keeps no state besides the graph reference. Pending comments live in the method that walks a
// statement list, so a nested block cannot pick up options meant for an outer statement.
class Compiler {
 public:
  explicit Compiler(SchemaGraph& graph) : g_(graph) {}

  std::expected<void, CwtLoadError> file(const std::vector<SchemaNode>& nodes) {
    Pending pending;
    for (const auto& node : nodes) {
      if (node.kind == SchemaNodeKind::Comment) {
        feed(pending, node);
        continue;
      }
      if (node.kind != SchemaNodeKind::Assignment) {
        KELM_DEBUG(kLogTarget, "skipping a top-level statement that is not an assignment");
        // Options written above a skipped statement must not carry over to the one after it.
        pending.clear();
        continue;
      }
      if (auto r = top_level(node, pending); !r) return r;
      pending.clear();
    }
    return {};
  }

  Fields block_items(const SchemaNode& node) {
    Fields out;
    const auto* items = syntax::block_items(node);
    if (!items) return out;
    Pending pending;
    for (const auto& stmt : *items) {
      if (stmt.kind == SchemaNodeKind::Comment) {
        feed(pending, stmt);
        continue;
      }
      auto fields = statement(stmt);
      // Options belong to the single field a statement yields. A subtype block instead yields the
      // fields of its body, which got their attributes in the inner call; assigning here would
      // overwrite those of the first one.
      const bool subtype = stmt.kind == SchemaNodeKind::Assignment && parse_subtype_key(key_text(stmt));
      if (!subtype && !fields.empty()) fields.front().attributes = compile_options(pending);
      for (auto& f : fields) out.push_back(std::move(f));
      pending.clear();
    }
    return out;
  }

  // Lowers one statement to fields. Usually that is one field, but a subtype block dissolves into
  // its body, with a guard added to each field. Comments and bare scalars yield none, so they
  // vanish from ordinary rule blocks.
  Fields statement(const SchemaNode& node) {
    const auto& n = looked_through(node);
    switch (n.kind) {
      case SchemaNodeKind::Condition:
      case SchemaNodeKind::Logical:
      case SchemaNodeKind::Scope: {
        Fields out(1);
        out[0].key = std::string(n.text);
        out[0].value = value(*n.child);
        return out;
      }
      case SchemaNodeKind::MacroMap: {
        Fields out(1);
        out[0].key = std::string(n.scalar.text);
        out[0].value = macro_block(n);
        return out;
      }
      case SchemaNodeKind::Assignment: {
        const auto key = key_text(n);
        if (const auto sub = parse_subtype_key(key)) {
          auto fields = block_items(*n.child);
          // The body is compiled before this runs, so inner guards come first: a field in
          // `subtype[!b]` within `subtype[a]` carries not-b, then a. The name is copied because it
          // points into the local `key`.
          for (auto& f : fields) f.subtype_guards.push_back(SubtypeGuard{sub->negated, std::string(sub->name)});
          return fields;
        }
        Fields out(1);
        out[0].key = key;
        out[0].value = value(*n.child);
        return out;
      }
      default:
        return {};
    }
  }

  // The children go through statement one by one with no pending list, so an option comment placed
  // directly among them attaches to nothing.
  CompiledRuleValue macro_block(const SchemaNode& macro) {
    CompiledRuleValue v;
    v.kind = CompiledRuleValue::Kind::Block;
    for (const auto& s : macro.children)
      for (auto& f : statement(s)) v.fields.push_back(std::move(f));
    return v;
  }

  // Leaves become Scalar or Typed text and the rest becomes a Block. A statement in value position
  // is wrapped in a block holding the fields it lowers to; a kind not listed gives an empty block.
  CompiledRuleValue value(const SchemaNode& node) {
    const auto& n = looked_through(node);
    CompiledRuleValue v;
    switch (n.kind) {
      case SchemaNodeKind::Scalar:
        v.kind = CompiledRuleValue::Kind::Scalar;
        v.text = *syntax::scalar_text(n);
        return v;
      case SchemaNodeKind::TypeMarker:
        v.kind = CompiledRuleValue::Kind::Typed;
        v.text = std::string(n.text);
        return v;
      case SchemaNodeKind::Comment:
        v.kind = CompiledRuleValue::Kind::Scalar;
        v.text = std::string(n.text);
        return v;
      case SchemaNodeKind::Map:
      case SchemaNodeKind::Array:
        v.kind = CompiledRuleValue::Kind::Block;
        v.fields = block_items(n);
        return v;
      case SchemaNodeKind::Assignment:
        v.kind = CompiledRuleValue::Kind::Block;
        v.fields = statement(n);
        return v;
      case SchemaNodeKind::Condition:
      case SchemaNodeKind::Logical:
      case SchemaNodeKind::Scope:
      case SchemaNodeKind::MacroMap:
        v.kind = CompiledRuleValue::Kind::Block;
        v.fields = statement(n);
        return v;
      default:
        v.kind = CompiledRuleValue::Kind::Block;
        return v;
    }
  }

  // Stamps the graph's current origin on a whole field tree, nested blocks included. The lowering
  // methods leave origins unset, so callers run this on a finished tree before moving it into the
  // graph.
  void set_origin(Fields& fields) {
    for (auto& f : fields) {
      f.origin = g_.origin;
      if (f.value.is_block()) set_origin(f.value.fields);
    }
  }

 private:
  // Checks the reserved table names first, then bracketed keys, and takes what is left as a plain
  // root. Just the bracketed type and alias forms read `pending`.
  std::expected<void, CwtLoadError> top_level(const SchemaNode& node, const Pending& pending) {
    const auto key = key_text(node);
    const SchemaNode& value = *node.child;
    if (key == "modifiers") {
      for_assignments(value, [&](const SchemaNode& item) {
        // A modifier declared again replaces its earlier entry; one whose value has no scalar text
        // is skipped.
        if (auto text = syntax::scalar_text(*item.child)) g_.declared_modifiers[key_text(item)] = std::move(*text);
      });
      return {};
    }
    if (key == "values") {
      for_assignments(value, [&](const SchemaNode& item) {
        // bracketed returns views, so the key needs a named local that lives until the values are
        // added.
        const auto item_key = key_text(item);
        const auto b = bracketed(item_key);
        if (b && (b->prefix == "value" || b->prefix == "value_set")) add_named_values(g_.value_sets, b->argument, *item.child);
      });
      return {};
    }
    if (key == "scopes") {
      for_assignments(value, [&](const SchemaNode& item) {
        const auto* items = syntax::block_items(*item.child);
        if (!items) return;
        GraphScopeDefinition def;
        def.name = key_text(item);
        bool have_aliases = false, have_sub = false;
        for (const auto& s : *items) {
          if (s.kind != SchemaNodeKind::Assignment) continue;
          const auto k = key_text(s);
          // The first occurrence of each list wins, even when it is empty. The flags record that
          // it was seen, which testing the list for emptiness could not.
          if (k == "aliases" && !have_aliases) def.aliases = value_list(*s.child), have_aliases = true;
          if (k == "is_subscope_of" && !have_sub) def.is_subscope_of = value_list(*s.child), have_sub = true;
        }
        // Definitions that share a name are all kept here; CompiledRulePack::from_graph merges
        // them later.
        g_.scope_definitions.push_back(std::move(def));
      });
      return {};
    }
    if (key == "types") {
      const auto* items = syntax::block_items(value);
      if (!items) return {};
      // Options inside the table belong to its entries, so they need a list of their own, apart
      // from the one gathered above the `types` statement.
      Pending local;
      for (const auto& item : *items) {
        if (item.kind == SchemaNodeKind::Comment) {
          feed(local, item);
          continue;
        }
        if (item.kind == SchemaNodeKind::Assignment) {
          const auto item_key = key_text(item);
        const auto b = bracketed(item_key);
          if (b && b->prefix == "type") {
            if (auto r = register_root_type(b->argument, local, *item.child); !r) return r;
          }
        }
        local.clear();
      }
      return {};
    }
    if (key == "enums") {
      // The callback returns nothing, so the error of a bad complex enum is held here; the entries
      // after it are skipped and the error is returned at the end.
      std::expected<void, CwtLoadError> result;
      for_assignments(value, [&](const SchemaNode& item) {
        if (!result) return;
        const auto item_key = key_text(item);
        const auto b = bracketed(item_key);
        if (!b) return;
        if (b->prefix == "enum") add_named_values(g_.enums, b->argument, *item.child);
        if (b->prefix == "complex_enum" && syntax::block_items(*item.child)) result = complex_enum(b->argument, *item.child);
      });
      return result;
    }
    if (key == "links") {
      for_assignments(value, [&](const SchemaNode& item) {
        const auto* items = syntax::block_items(*item.child);
        if (!items) return;
        CompiledLink link;
        link.name = key_text(item);
        for (const auto& s : *items) {
          if (s.kind != SchemaNodeKind::Assignment) continue;
          const auto k = key_text(s);
          if (k == "input_scopes") {
            for (auto& v : value_list(*s.child)) link.input_scopes.push_back(std::move(v));
          } else if (k == "output_scope") {
            link.output_scope = syntax::scalar_text(*s.child);
          }
        }
        // std::move is only a cast, so the lookup still reads link.name before the assignment
        // empties it. A later link with the same name replaces the earlier one whole.
        g_.links[link.name] = std::move(link);
      });
      return {};
    }
    // A bracketed key ends in this branch even when its prefix is unknown, so it never turns into
    // a plain root.
    if (const auto b = bracketed(key)) {
      if (b->prefix == "type") return register_root_type(b->argument, pending, value);
      if (b->prefix == "enum") add_named_values(g_.enums, b->argument, value);
      if (b->prefix == "value_set") add_named_values(g_.value_sets, b->argument, value);
      if (b->prefix == "alias" || b->prefix == "alias_name") alias(b->argument, pending, value);
      return {};
    }
    // Type options are off here, so `path` in a plain root is an ordinary field. A key with a
    // scalar value creates no root, because root() is called just for blocks.
    if (syntax::block_items(value)) return rule_block(root(key), *syntax::block_items(value), false);
    return {};
  }

  template <typename F>
  void for_assignments(const SchemaNode& table, F&& f) {
    const auto* items = syntax::block_items(table);
    if (!items) return;
    for (const auto& item : *items)
      if (item.kind == SchemaNodeKind::Assignment) f(item);
  }

  // Finds or creates the root, so repeated declarations extend the same one. Its origin stays that
  // of the first declaration, while fields added later carry their own.
  CompiledRoot& root(std::string_view name) {
    auto [it, inserted] = g_.roots.try_emplace(std::string(name));
    if (inserted) {
      it->second.name = std::string(name);
      it->second.origin = g_.origin;
    }
    return it->second;
  }

  std::expected<void, CwtLoadError> register_root_type(std::string_view name, const Pending& pending,
                                                       const SchemaNode& value) {
    auto& r = root(name);
    // The filter changes only when this declaration states one; reopening a type without filter
    // options keeps the earlier filter.
    if (auto filter = type_key_filter_from_options(pending)) r.type_key_filter = std::move(filter);
    if (const auto* items = syntax::block_items(value)) return rule_block(r, *items, true);
    return {};
  }

  // In type mode a key is offered to type_option first and becomes a field if declined. So
  // `subtype[x]` makes a CompiledSubtype inside a type, while in a plain root statement flattens
  // it into guarded fields.
  std::expected<void, CwtLoadError> rule_block(CompiledRoot& r, const std::vector<SchemaNode>& items, bool type_mode) {
    Pending pending;
    for (const auto& item : items) {
      if (item.kind == SchemaNodeKind::Comment) {
        feed(pending, item);
        continue;
      }
      if (item.kind != SchemaNodeKind::Assignment) {
        pending.clear();
        continue;
      }
      const auto key = key_text(item);
      const SchemaNode& value = *item.child;
      if (type_mode) {
        // Three outcomes: an error stops the compilation, true means the option was consumed, and
        // false lets the item go on as a rule field.
        if (auto handled = type_option(r, key, value, pending); !handled) {
          return std::unexpected(handled.error());
        } else if (*handled) {
          pending.clear();
          continue;
        }
      }
      auto fields = statement(item);
      if (!parse_subtype_key(key) && !fields.empty()) fields.front().attributes = compile_options(pending);
      set_origin(fields);
      for (auto& f : fields) r.fields.push_back(std::move(f));
      pending.clear();
    }
    return {};
  }

  // Options of a type body; false when the key is not one of them.
  std::expected<bool, CwtLoadError> type_option(CompiledRoot& r, const std::string& key, const SchemaNode& value,
                                                const Pending& pending) {
    if (key == "localisation" || key == "localization") {
      auto fields = block_items(value);
      set_origin(fields);
      for (auto& f : fields) r.localisation.push_back(std::move(f));
    } else if (key == "type_per_file") {
      r.type_per_file = syntax::bool_value(value) == std::optional<bool>(true);
    } else if (key == "name_from_file") {
      r.name_from_file = syntax::bool_value(value) == std::optional<bool>(true);
    } else if (key == "skip_root_key") {
      for (auto& v : value_list(value))
        if (std::find(r.skip_root_key.begin(), r.skip_root_key.end(), v) == r.skip_root_key.end())
          r.skip_root_key.push_back(std::move(v));
    } else if (key == "path") {
      // Cleared first, so a repeated `path` without scalar text removes the earlier value instead
      // of keeping it. `path_file` follows the same rule.
      r.path.reset();
      if (auto text = syntax::scalar_text(value)) {
        auto dir = parse_schema_directory(r.name, *text);
        if (!dir) return std::unexpected(dir.error());
        r.path = std::move(*dir);
      }
    } else if (key == "path_file") {
      r.path_file.reset();
      if (auto text = syntax::scalar_text(value)) {
        auto file = validate_path_file(r.name, *text);
        if (!file) return std::unexpected(file.error());
        r.path_file = std::move(*file);
      }
    } else if (key == "name_field") {
      r.name_field = syntax::scalar_text(value);
    } else if (key == "push_scope") {
      r.push_scope = syntax::scalar_text(value);
    } else if (const auto b = bracketed(key); b && b->prefix == "subtype") {
      CompiledSubtype sub;
      sub.name = std::string(b->argument);
      // Filter options are read separately below, so they are held back from compile_options.
      // There, `type_key_filter = a` would stay as a raw option, and `type_key_filter <> a`, which
      // has no `=` but does have blanks, would land in the description.
      Pending kept;
      for (const auto t : pending) {
        const auto trimmed = trim_unicode(t);
        if (!trimmed.starts_with("type_key_filter") && !trimmed.starts_with("starts_with")) kept.push_back(t);
      }
      sub.attributes = compile_options(kept);
      sub.type_key_filter = type_key_filter_from_options(pending);
      sub.fields = block_items(value);
      set_origin(sub.fields);
      r.subtypes.push_back(std::move(sub));
    } else {
      return false;
    }
    return true;
  }

  // Splits at the first colon: `effect:add_gold` gives category effect and name add_gold, and
  // `trigger:a:b` gives the name a:b. Without a colon the whole argument serves as both.
  void alias(std::string_view argument, const Pending& pending, const SchemaNode& value) {
    const auto colon = argument.find(':');
    const auto category = colon == std::string_view::npos ? argument : argument.substr(0, colon);
    const auto name = colon == std::string_view::npos ? argument : argument.substr(colon + 1);
    CompiledAlias a;
    a.attributes = compile_options(pending);
    a.category = CompiledAliasCategory::from_name(category);
    a.name = std::string(name);
    a.fields = block_items(value);
    set_origin(a.fields);
    // A block body is compiled twice, once into `fields` and once into `value`, and each tree
    // needs its origins set. For a scalar, `fields` is empty and `value` alone carries the rule.
    a.value = this->value(value);
    if (a.value.is_block()) set_origin(a.value.fields);
    a.origin = g_.origin;
    // The key copies category and name while `a` still holds them, since the next line moves `a`
    // away. Aliases with equal keys accumulate as overloads in the order they are read.
    AliasKey key{a.category.kind, a.category.other, a.name};
    g_.aliases[std::move(key)].push_back(std::move(a));
  }

  std::expected<std::string, CwtLoadError> validate_path_file(std::string_view name, std::string_view text) {
    if (auto ok = validate_game_path(text); !ok)
      return std::unexpected(CwtLoadError::invalid_schema(fmt::format("`{}` declares an invalid {}: {}", name, "path_file", ok.error())));
    return std::string(text);
  }

  // Lowers the `name` block of a complex enum as a pattern. A bare scalar, which statement would
  // drop, becomes a Typed field whose key equals its text, and an anonymous nested block is
  // flattened into its parent: `{ a { b = c } }` gives fields a and b. Option comments at this
  // level are not attached.
  Fields structure(const std::vector<SchemaNode>& items) {
    Fields out;
    for (const auto& item : items) {
      const auto& n = looked_through(item);
      switch (n.kind) {
        case SchemaNodeKind::Scalar:
        case SchemaNodeKind::TypeMarker: {
          CompiledRuleField f;
          f.key = *syntax::scalar_text(n);
          f.value.kind = CompiledRuleValue::Kind::Typed;
          f.value.text = f.key;
          out.push_back(std::move(f));
          break;
        }
        case SchemaNodeKind::Map:
        case SchemaNodeKind::Array:
          for (auto& f : structure(n.children)) out.push_back(std::move(f));
          break;
        case SchemaNodeKind::Assignment: {
          CompiledRuleField f;
          f.key = key_text(n);
          const auto& v = looked_through(*n.child);
          if (v.kind == SchemaNodeKind::Map || v.kind == SchemaNodeKind::Array) {
            f.value.kind = CompiledRuleValue::Kind::Block;
            f.value.fields = structure(v.children);
          } else {
            f.value = value(v);
          }
          out.push_back(std::move(f));
          break;
        }
        default:
          for (auto& f : statement(n)) out.push_back(std::move(f));
      }
    }
    return out;
  }

  // Requires `value` to be a block, because its item list is dereferenced unchecked; the caller in
  // top_level tests for that.
  std::expected<void, CwtLoadError> complex_enum(std::string_view name, const SchemaNode& value) {
    CompiledComplexEnum e;
    e.name = std::string(name);
    for (const auto& item : *syntax::block_items(value)) {
      if (item.kind != SchemaNodeKind::Assignment) continue;
      const auto key = key_text(item);
      const SchemaNode& v = *item.child;
      if (key == "path") {
        e.path.reset();
        if (auto text = syntax::scalar_text(v)) {
          auto dir = parse_schema_directory(name, *text);
          if (!dir) return std::unexpected(dir.error());
          e.path = std::move(*dir);
        }
      } else if (key == "path_file") {
        e.path_file.reset();
        if (auto text = syntax::scalar_text(v)) {
          auto file = validate_path_file(name, *text);
          if (!file) return std::unexpected(file.error());
          e.path_file = std::move(*file);
        }
      } else if (key == "name") {
        const auto* items = syntax::block_items(v);
        e.structure = items ? structure(*items) : Fields{};
      } else if (key == "start_from_root") {
        e.start_from_root = syntax::bool_value(v) == std::optional<bool>(true);
      }
    }
    set_origin(e.structure);
    // An enum without a structure is not registered, although an invalid path in it has already
    // been returned as an error. A later enum of the same name replaces the earlier one.
    if (e.structure.empty()) return {};
    g_.complex_enums[e.name] = std::move(e);
    return {};
  }

  SchemaGraph& g_;
};

}  // namespace

// Both spellings of the bare game folder map to GameRoot. Otherwise one leading `game/` is dropped
// before validation, so `game/common/traits` and `common/traits` both give the directory
// `common/traits`.
std::expected<SchemaDirectory, CwtLoadError> parse_schema_directory(std::string_view name, std::string_view text) {
  if (text == "game" || text == "game/") return SchemaDirectory{SchemaDirectory::Kind::GameRoot, {}};
  auto rest = text;
  if (rest.starts_with("game/")) rest.remove_prefix(5);
  if (auto ok = validate_game_path(rest); !ok)
    return std::unexpected(CwtLoadError::invalid_schema(fmt::format("`{}` declares an invalid {}: {}", name, "path", ok.error())));
  return SchemaDirectory{SchemaDirectory::Kind::Directory, std::string(rest)};
}

// Splits at the first `=`, so a value may contain more of them. A known key with an unreadable
// value is kept as a raw text pair, just like an unknown key. A repeated scope, severity or
// cardinality overrides the earlier one, while descriptions are joined by newlines.
CompiledFieldAttributes compile_options(std::span<const std::string_view> pending) {
  CompiledFieldAttributes a;
  for (const auto raw : pending) {
    const auto text = trim_unicode(raw);
    if (text.empty()) continue;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
      if (is_flag_word(text)) {
        a.options.emplace_back(std::string(text), std::string());
      } else {
        append_description(a, text);
      }
      continue;
    }
    const auto key = trim_unicode(text.substr(0, eq));
    const auto value = trim_unicode(text.substr(eq + 1));
    auto keep = [&] { a.options.emplace_back(std::string(key), std::string(value)); };
    if (key == "scope") {
      const auto words = split_space(strip_braces(value));
      if (words.empty()) {
        keep();
      } else {
        a.scopes.assign(words.begin(), words.end());
      }
    } else if (key == "severity") {
      if (value == "error") a.severity = RuleSeverity::Error;
      else if (value == "warning") a.severity = RuleSeverity::Warning;
      else if (value == "info") a.severity = RuleSeverity::Info;
      else keep();
    } else if (key == "push_scope") {
      a.push_scope = std::string(value);
    } else if (key == "cardinality") {
      // `0..inf` gives a minimum of 0 and no maximum; `1..3` gives 1 and 3. If either side fails
      // to parse, as in `1..x`, the option stays as raw text and an earlier cardinality is left
      // alone.
      const auto dots = value.find("..");
      std::optional<RuleCardinality> card;
      if (dots != std::string_view::npos) {
        const auto min = read_u32(trim_unicode(value.substr(0, dots)));
        const auto max_text = trim_unicode(value.substr(dots + 2));
        if (min) {
          if (max_text == "inf") {
            card = RuleCardinality{*min, std::nullopt};
          } else if (const auto max = read_u32(max_text)) {
            card = RuleCardinality{*min, *max};
          }
        }
      }
      if (card) a.cardinality = card;
      else keep();
    } else if (key == "description") {
      append_description(a, value);
    } else if (key == "replace_scope" || key == "replace_scopes") {
      const auto words = split_space(strip_braces(value));
      // Words must come in triples of name, `=`, name, so the equals sign needs blanks around it.
      // `{ this = country root = planet }` has 6 words and gives 2 pairs, while `{ this=country }`
      // is one word and is kept raw. An empty list passes and sets an empty map.
      bool ok = words.size() % 3 == 0;
      for (std::size_t i = 0; ok && i < words.size(); i += 3) ok = words[i + 1] == "=";
      if (ok) {
        std::map<std::string, std::string> pairs;
        for (std::size_t i = 0; i < words.size(); i += 3) pairs[std::string(words[i])] = std::string(words[i + 2]);
        a.replace_scope = std::move(pairs);
      } else {
        keep();
      }
    } else {
      keep();
    }
  }
  return a;
}

// Gathers both filter forms in one pass. A key list beats a prefix whatever their order, and
// within each form the last usable option wins. `type_key_filter <> { a b }` excludes a and b;
// with `=` it includes them. Blanks before the operator are optional.
std::optional<CompiledTypeKeyFilter> type_key_filter_from_options(std::span<const std::string_view> pending) {
  std::optional<std::string> prefix;
  std::optional<CompiledTypeKeyFilter> list;
  auto skip_blanks = [](std::string_view s) {
    while (const auto n = leading_space_length(s)) s.remove_prefix(n);
    return s;
  };
  for (const auto raw : pending) {
    const auto text = trim_unicode(raw);
    if (text.starts_with("starts_with")) {
      // 11 is the length of `starts_with`; below, 15 is that of `type_key_filter`.
      const auto rest = skip_blanks(text.substr(11));
      if (rest.starts_with('=')) {
        const auto r = trim_unicode(rest.substr(1));
        if (!r.empty()) prefix = std::string(r);
      }
    } else if (text.starts_with("type_key_filter")) {
      auto rest = skip_blanks(text.substr(15));
      CompiledTypeKeyFilter::Kind kind;
      if (rest.starts_with("<>")) {
        kind = CompiledTypeKeyFilter::Kind::Exclude;
        rest.remove_prefix(2);
      } else if (rest.starts_with('=')) {
        kind = CompiledTypeKeyFilter::Kind::Include;
        rest.remove_prefix(1);
      } else {
        // No operator follows, as with a longer word that merely begins with the option name, so
        // the comment is not a filter.
        continue;
      }
      const auto words = split_space(strip_braces(trim_unicode(rest)));
      if (words.empty()) continue;
      CompiledTypeKeyFilter f;
      f.kind = kind;
      f.keys.assign(words.begin(), words.end());
      list = std::move(f);
    }
  }
  if (list) return list;
  if (prefix) return CompiledTypeKeyFilter{CompiledTypeKeyFilter::Kind::Prefix, {}, std::move(*prefix)};
  return std::nullopt;
}

// The compiler does not know the file name, so an InvalidSchema error without a path gets it here.
// Other errors pass through unchanged.
std::expected<void, CwtLoadError> compile_rule_file(SchemaGraph& graph, const std::filesystem::path& file,
                                                    const std::vector<SchemaNode>& nodes) {
  auto r = Compiler(graph).file(nodes);
  if (!r && r.error().kind == CwtLoadError::Kind::InvalidSchema && !r.error().path) {
    auto e = r.error();
    e.path = file;
    return std::unexpected(std::move(e));
  }
  return r;
}

// Call this after the last rule file, since the graph becomes const here. The scope list is built
// from aliases alone, not from definition names; the set sorts them and drops repeats across
// definitions.
SchemaPack finish_schema_graph(SchemaGraph graph, const source::CwtSchemaId& id) {
  std::set<std::string> scopes;
  for (const auto& def : graph.scope_definitions)
    for (const auto& a : def.aliases) scopes.insert(a);
  graph.scope_list.assign(scopes.begin(), scopes.end());
  return SchemaPack{std::make_shared<const SchemaGraph>(std::move(graph)), id};
}

}  // namespace kelm::game::schema::compile
