/*
 * Converts one section of a `BaseAnalysisSnapshot` to archive bytes and back. Record types pair a
 * `prep`, which appends long texts and nested lists, with an `emit`, which fills the fixed-size
 * record, and a `read` that mirrors the same offsets. Positions travel from `prep` to `emit`
 * through a first-in, first-out `Refs` queue, so both must handle the parts in one order. Section
 * writers allocate their root record last, which lets the reader find it by counting back from the
 * end of the archive. Errors stay in the `Writer` or `Reader` and decide the result once the
 * section is done.
 */
#include "game/eu4/base/snapshot/section_archive.h"

#include <fmt/format.h>

#include "game/eu4/base/snapshot/archive_layout.h"
#include "model/game_path/game_path.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

using archive::Reader;
using archive::Refs;
using archive::TextRec;
using archive::Writer;
using archive::read_list;
using archive::write_list_body;
namespace sem = model::semantic;

// ---- shared fields ---------------------------------------------------------------------------

void emit_slot(Writer& w, std::uint64_t at, MaybeScope s) {
  // A slot takes 4 bytes: the tag, one zero byte, then the scope as u16. Known scope 7 becomes 00
  // 00 07 00 and an unknown one 01 00 00 00, so tag 0 means known.
  w.set_u8(at, s.is_known() ? 0 : 1);
  w.set_u16(at + 2, s.is_known() ? s.scope.value : 0);
}

// The u16 is ignored when the tag says unknown; a tag of 2 or more is an error.
MaybeScope read_slot(Reader& r, std::uint64_t at) {
  if (r.small(at, 2, "scope tag") == 1) return MaybeScope::unknown();
  return MaybeScope::known(model::scope::ScopeType(r.u16(at + 2)));
}

// A set takes 16 bytes, low half first.
void emit_set(Writer& w, std::uint64_t at, ScopeSet s) {
  w.set_u64(at, s.low);
  w.set_u64(at + 8, s.high);
}

// The plain integer loads do no bounds check. They depend on the enclosing record having been
// checked by `Reader::list` or `Reader::record`, so an offset must stay within the record's
// `kSize`.
ScopeSet read_set(Reader& r, std::uint64_t at) { return ScopeSet{r.u64(at), r.u64(at + 8)}; }

// Paths go through this instead of `Reader::text`, so that a readable text which is no valid game
// path still fails the section.
std::string read_path(Reader& r, std::uint64_t field) {
  std::string text = r.text(field);
  // Validation is skipped after an earlier error, when the text may not have been read at all.
  if (r.ok() && !model::game_path::validate(text)) r.fail(fmt::format("invalid game path `{}`", text));
  return text;
}


// Pushes exactly one position, that of the list's first element. The positions of the element
// texts live in a separate `Refs` inside `write_list_body` and don't mix with the caller's queue.
template <typename List>
void prep_list(Writer& w, const List& list, Refs& refs) {
  refs.push(write_list_body<TextRec>(w, list));
}

// ---- records ---------------------------------------------------------------------------------

struct DocumentRec {
  using Value = BaseInventoryDocument;
  // Text 8, family 1, flag 1; the last 2 bytes stay zero and keep the next element 4-aligned.
  static constexpr std::size_t kSize = 12;
  static constexpr std::size_t kAlign = 4;
  // A position is pushed even for an inline text (`text_body` gives 0 then), so the number of
  // pushes doesn't depend on text length and `emit` can pop without a test.
  static void prep(Writer& w, const Value& d, Refs& refs) { refs.push(w.text_body(d.path)); }
  static void emit(Writer& w, std::uint64_t at, const Value& d, Refs& refs) {
    w.set_text(at, d.path, refs.pop());
    w.set_u8(at + 8, static_cast<std::uint8_t>(d.family));
    w.set_u8(at + 9, d.parse_ok ? 1 : 0);
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value d;
    d.path = read_path(r, at);
    // The limit is exclusive: values 0 to 3 are accepted. A family added to the enum needs a
    // higher limit here, or archives holding it are refused.
    d.family = static_cast<sem::DocumentFamily>(r.small(at + 8, 4, "document family"));
    d.parse_ok = r.small(at + 9, 2, "flag") == 1;
    return d;
  }
};

// One entry of a scope node's alias map (keys ascending): text key, scope slot. The entries lie
// one after another like list elements.
struct AliasEntryRec {
  using Value = std::pair<std::string, MaybeScope>;
  static constexpr std::size_t kSize = 12;
  static constexpr std::size_t kAlign = 4;
  // Takes the map's own element type with its const key, while `Value` has a plain key so that the
  // reader can move it out.
  static void prep(Writer& w, const std::pair<const std::string, MaybeScope>& e, Refs& refs) {
    refs.push(w.text_body(e.first));
  }
  static void emit(Writer& w, std::uint64_t at, const std::pair<const std::string, MaybeScope>& e, Refs& refs) {
    w.set_text(at, e.first, refs.pop());
    emit_slot(w, at + 8, e.second);
  }
  static Value read(Reader& r, std::uint64_t at) { return {r.text(at), read_slot(r, at + 8)}; }
};

// Accepts 0, 1 and 3 to 8. The gap at 2 is why `ScopeRec` can't use `Reader::small`, which knows
// just an upper limit.
bool is_scope_kind(std::uint8_t v) { return v <= 8 && v != 2; }

struct ScopeRec {
  using Value = BaseScopeNode;
  // Kind at 0, parent tag at 4, parent at 8, slot at 12, alias list at 16, path at 24, line and
  // column at 32 and 36, key at 40, which ends at 48.
  static constexpr std::size_t kSize = 48;
  static constexpr std::size_t kAlign = 4;
  // The push order aliases, path, key is the order in which `emit` pops them; swapping two here
  // without swapping them there would attach a position to the wrong field.
  static void prep(Writer& w, const Value& n, Refs& refs) {
    refs.push(write_list_body<AliasEntryRec>(w, n.aliases));
    refs.push(w.text_body(n.path));
    refs.push(w.text_body(n.key));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& n, Refs& refs) {
    w.set_u8(at, static_cast<std::uint8_t>(n.kind));
    // Without a parent both the tag and the index keep the zeros from `alloc`. The tag is what
    // tells a missing parent from a parent with index 0.
    if (n.parent) {
      w.set_u8(at + 4, 1);
      w.set_word(at + 8, *n.parent);
    }
    emit_slot(w, at + 12, n.this_scope);
    w.set_list(at + 16, refs.pop(), n.aliases.size());
    w.set_text(at + 24, n.path, refs.pop());
    w.set_word(at + 32, n.line);
    w.set_word(at + 36, n.column);
    w.set_text(at + 40, n.key, refs.pop());
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value n;
    const std::uint8_t kind = r.u8(at);
    // Reading goes on after the failure and the cast below still runs, but the recorded error
    // makes the whole section be thrown away.
    if (!is_scope_kind(kind)) r.fail(fmt::format("invalid scope kind {} at {}", kind, at));
    n.kind = static_cast<sem::ScopeKind>(kind);
    // The index is checked against the scope count, which `read_symbol_scope` sets before the
    // first node is read. A parent may therefore lie later in the list than its child.
    if (r.small(at + 4, 2, "option tag") == 1) n.parent = r.scope_index(at + 8);
    n.this_scope = read_slot(r, at + 12);
    // Key order is not checked on reading. If a key occurs twice, the later entry wins.
    for (auto& [key, slot] : read_list<AliasEntryRec>(r, at + 16)) n.aliases.insert_or_assign(std::move(key), slot);
    n.path = read_path(r, at + 24);
    n.line = r.u32(at + 32);
    n.column = r.u32(at + 36);
    n.key = r.text(at + 40);
    return n;
  }
};

// Text at 0 and name list at 8, so `prep` pushes two positions per element.
struct ConditionalRec {
  using Value = sem::ConditionalRequirement;
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& c, Refs& refs) {
    refs.push(w.text_body(c.when_present));
    prep_list(w, c.requires_any_of, refs);
  }
  static void emit(Writer& w, std::uint64_t at, const Value& c, Refs& refs) {
    w.set_text(at, c.when_present, refs.pop());
    w.set_list(at + 8, refs.pop(), c.requires_any_of.size());
  }
  static Value read(Reader& r, std::uint64_t at) { return Value{r.text(at), read_list<TextRec>(r, at + 8)}; }
};

// The record is nothing but a list field, which makes `one_of_groups` a list of lists:
// `write_list_body<GroupRec>` first writes the names of every group, then the 8-byte group records
// side by side.
struct GroupRec {  // one group of names of `one_of_groups`
  using Value = std::vector<std::string>;
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& g, Refs& refs) { prep_list(w, g, refs); }
  static void emit(Writer& w, std::uint64_t at, const Value& g, Refs& refs) { w.set_list(at, refs.pop(), g.size()); }
  static Value read(Reader& r, std::uint64_t at) { return read_list<TextRec>(r, at); }
};

struct DefinitionRec {
  using Value = BaseSymbolDefinition;
  // The fields end at 172; the size is rounded up to 176 = 11 * 16 so that each following element
  // of a list is 16-aligned too.
  static constexpr std::size_t kSize = 176;
  // The three scope sets sit at 64, 80 and 96, multiples of 16. Bytes 56 to 63 are left as a gap
  // to get them there.
  static constexpr std::size_t kAlign = 16;
  // Pushes 7 positions without a parameter contract and 11 with one.
  static void prep(Writer& w, const Value& d, Refs& refs) {
    refs.push(w.text_body(d.id));
    refs.push(w.text_body(d.module));
    refs.push(w.text_body(d.name));
    refs.push(w.text_body(d.path));
    prep_list(w, d.parameters, refs);
    prep_list(w, d.optional_parameters, refs);
    // The four contract lists are queued just when the contract exists, and `emit` must test the
    // same condition. Otherwise its pop for `block_parameters` would take the position of
    // `required_all`, or run past the end of the queue.
    if (d.param_contract) {
      prep_list(w, d.param_contract->required_all, refs);
      prep_list(w, d.param_contract->optional, refs);
      refs.push(write_list_body<GroupRec>(w, d.param_contract->one_of_groups));
      refs.push(write_list_body<ConditionalRec>(w, d.param_contract->conditional_required));
    }
    prep_list(w, d.block_parameters, refs);
  }
  static void emit(Writer& w, std::uint64_t at, const Value& d, Refs& refs) {
    w.set_u8(at, static_cast<std::uint8_t>(d.kind));
    w.set_text(at + 4, d.id, refs.pop());
    w.set_text(at + 12, d.module, refs.pop());
    w.set_text(at + 20, d.name, refs.pop());
    w.set_text(at + 28, d.path, refs.pop());
    w.set_word(at + 36, d.line);
    w.set_word(at + 40, d.column);
    w.set_word(at + 44, d.scope_id);
    emit_slot(w, at + 48, d.this_scope);
    emit_slot(w, at + 52, d.inferred_this);
    emit_set(w, at + 64, d.inferred_scopes);
    emit_set(w, at + 80, d.from_scopes);
    emit_set(w, at + 96, d.root_scopes);
    w.set_list(at + 112, refs.pop(), d.parameters.size());
    w.set_list(at + 120, refs.pop(), d.optional_parameters.size());
    // With no contract the tag at 128 and the four list fields from 132 to 163 stay zero, so
    // `block_parameters` keeps its fixed place at 164.
    if (const auto& c = d.param_contract) {
      w.set_u8(at + 128, 1);
      w.set_list(at + 132, refs.pop(), c->required_all.size());
      w.set_list(at + 140, refs.pop(), c->optional.size());
      w.set_list(at + 148, refs.pop(), c->one_of_groups.size());
      w.set_list(at + 156, refs.pop(), c->conditional_required.size());
    }
    w.set_list(at + 164, refs.pop(), d.block_parameters.size());
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value d;
    d.kind = static_cast<sem::SymbolKind>(r.small(at, 6, "symbol kind"));
    d.id = r.text(at + 4);
    d.module = r.text(at + 12);
    d.name = r.text(at + 20);
    d.path = read_path(r, at + 28);
    d.line = r.u32(at + 36);
    d.column = r.u32(at + 40);
    d.scope_id = r.scope_index(at + 44);
    d.this_scope = read_slot(r, at + 48);
    d.inferred_this = read_slot(r, at + 52);
    d.inferred_scopes = read_set(r, at + 64);
    d.from_scopes = read_set(r, at + 80);
    d.root_scopes = read_set(r, at + 96);
    d.parameters = read_list<TextRec>(r, at + 112);
    d.optional_parameters = read_list<TextRec>(r, at + 120);
    // The four list fields are looked at only when the tag is 1. An empty contract thus comes back
    // as an empty contract, not as none.
    if (r.small(at + 128, 2, "option tag") == 1) {
      // The lists are positional and must stay in the order in which `ParamContract` takes them;
      // the first two have the same type, so a swap would compile.
      d.param_contract = sem::ParamContract{read_list<TextRec>(r, at + 132), read_list<TextRec>(r, at + 140),
                                            read_list<GroupRec>(r, at + 148), read_list<ConditionalRec>(r, at + 156)};
    }
    d.block_parameters = read_list<TextRec>(r, at + 164);
    return d;
  }
};

// A pair of texts, 8 bytes each. Pairs are kept in list order and repeated first parts are not
// merged.
struct ArgumentRec {
  using Value = std::pair<std::string, std::string>;
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& a, Refs& refs) {
    refs.push(w.text_body(a.first));
    refs.push(w.text_body(a.second));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& a, Refs& refs) {
    w.set_text(at, a.first, refs.pop());
    w.set_text(at + 8, a.second, refs.pop());
  }
  static Value read(Reader& r, std::uint64_t at) { return {r.text(at), r.text(at + 8)}; }
};

// Kind at 0, three texts from 4, line, column and scope index from 28, two lists at 40 and 48. The
// 3 bytes after the kind stay zero.
struct ReferenceRec {
  using Value = BaseSymbolReference;
  static constexpr std::size_t kSize = 56;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& x, Refs& refs) {
    refs.push(w.text_body(x.name));
    refs.push(w.text_body(x.module));
    refs.push(w.text_body(x.path));
    // `argument_names` and `arguments` are stored as two independent lists with their own counts;
    // nothing here checks that they agree.
    prep_list(w, x.argument_names, refs);
    refs.push(write_list_body<ArgumentRec>(w, x.arguments));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& x, Refs& refs) {
    w.set_u8(at, static_cast<std::uint8_t>(x.kind));
    w.set_text(at + 4, x.name, refs.pop());
    w.set_text(at + 12, x.module, refs.pop());
    w.set_text(at + 20, x.path, refs.pop());
    w.set_word(at + 28, x.line);
    w.set_word(at + 32, x.column);
    w.set_word(at + 36, x.scope_id);
    w.set_list(at + 40, refs.pop(), x.argument_names.size());
    w.set_list(at + 48, refs.pop(), x.arguments.size());
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value x;
    // Same limit as in `DefinitionRec::read`; the two have to change together when a symbol kind
    // is added.
    x.kind = static_cast<sem::SymbolKind>(r.small(at, 6, "symbol kind"));
    x.name = r.text(at + 4);
    x.module = r.text(at + 12);
    x.path = read_path(r, at + 20);
    x.line = r.u32(at + 28);
    x.column = r.u32(at + 32);
    x.scope_id = r.scope_index(at + 36);
    x.argument_names = read_list<TextRec>(r, at + 40);
    x.arguments = read_list<ArgumentRec>(r, at + 48);
    return x;
  }
};

// Two texts and three u32 values: 8 + 8 + 3 * 4 = 28 bytes, with no padding needed at alignment 4.
struct AliasUsageRec {
  using Value = BaseAliasUsage;
  static constexpr std::size_t kSize = 28;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& a, Refs& refs) {
    refs.push(w.text_body(a.alias));
    refs.push(w.text_body(a.path));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& a, Refs& refs) {
    w.set_text(at, a.alias, refs.pop());
    w.set_text(at + 8, a.path, refs.pop());
    w.set_word(at + 16, a.line);
    w.set_word(at + 20, a.column);
    w.set_word(at + 24, a.scope_id);
  }
  static Value read(Reader& r, std::uint64_t at) {
    // Braces evaluate from left to right, so with several damaged fields the error reported is
    // that of the first one. The values are positional, and line and column would swap unnoticed.
    return Value{r.text(at), read_path(r, at + 8), r.u32(at + 16), r.u32(at + 20), r.scope_index(at + 24)};
  }
};

// Like `AliasUsageRec` with a scope slot added at 28, which fills the record to 32 bytes.
struct KeyUsageRec {
  using Value = BaseKeyUsage;
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& k, Refs& refs) {
    refs.push(w.text_body(k.key));
    refs.push(w.text_body(k.path));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& k, Refs& refs) {
    w.set_text(at, k.key, refs.pop());
    w.set_text(at + 8, k.path, refs.pop());
    w.set_word(at + 16, k.line);
    w.set_word(at + 20, k.column);
    w.set_word(at + 24, k.scope_id);
    emit_slot(w, at + 28, k.this_scope);
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value k;
    k.key = r.text(at);
    k.path = read_path(r, at + 8);
    k.line = r.u32(at + 16);
    k.column = r.u32(at + 20);
    k.scope_id = r.scope_index(at + 24);
    k.this_scope = read_slot(r, at + 28);
    return k;
  }
};

// Three texts up to 24, then line, column and scope index up to 36. Only `path` is validated;
// `key` and `value` may hold whatever text was stored.
struct ScalarRec {
  using Value = BaseScalarAssignment;
  static constexpr std::size_t kSize = 36;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& s, Refs& refs) {
    refs.push(w.text_body(s.key));
    refs.push(w.text_body(s.value));
    refs.push(w.text_body(s.path));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& s, Refs& refs) {
    w.set_text(at, s.key, refs.pop());
    w.set_text(at + 8, s.value, refs.pop());
    w.set_text(at + 16, s.path, refs.pop());
    w.set_word(at + 24, s.line);
    w.set_word(at + 28, s.column);
    w.set_word(at + 32, s.scope_id);
  }
  static Value read(Reader& r, std::uint64_t at) {
    Value s;
    s.key = r.text(at);
    s.value = r.text(at + 8);
    s.path = read_path(r, at + 16);
    s.line = r.u32(at + 24);
    s.column = r.u32(at + 28);
    s.scope_id = r.scope_index(at + 32);
    return s;
  }
};

// Holds no scope index, so it can be read in a section that never sets a scope count. Here `kind`
// is a text, not an enum byte as in the symbol records.
struct ResourceReferenceRec {
  using Value = BaseResourceReference;
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& x, Refs& refs) {
    refs.push(w.text_body(x.kind));
    refs.push(w.text_body(x.value));
    refs.push(w.text_body(x.path));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& x, Refs& refs) {
    w.set_text(at, x.kind, refs.pop());
    w.set_text(at + 8, x.value, refs.pop());
    w.set_text(at + 16, x.path, refs.pop());
    w.set_word(at + 24, x.line);
    w.set_word(at + 28, x.column);
  }
  static Value read(Reader& r, std::uint64_t at) {
    return Value{r.text(at), r.text(at + 8), read_path(r, at + 16), r.u32(at + 24), r.u32(at + 28)};
  }
};

// Shared by five lists: the two localisation lists, the UI definitions, the CSV rows and the JSON
// properties. A change of layout affects both the resource and the structured data section.
struct ResourceEntryRec {
  using Value = BaseResourceEntry;
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kAlign = 4;
  static void prep(Writer& w, const Value& e, Refs& refs) {
    refs.push(w.text_body(e.key));
    refs.push(w.text_body(e.path));
  }
  static void emit(Writer& w, std::uint64_t at, const Value& e, Refs& refs) {
    w.set_text(at, e.key, refs.pop());
    w.set_text(at + 8, e.path, refs.pop());
    w.set_word(at + 16, e.first);
    w.set_word(at + 20, e.second);
  }
  static Value read(Reader& r, std::uint64_t at) {
    return Value{r.text(at), read_path(r, at + 8), r.u32(at + 16), r.u32(at + 20)};
  }
};

// Supplies size and alignment for the raw byte blob of `read_parsed_scripts`. It has no `prep`,
// `emit` or `read`, so it doesn't work with `write_list_body` or `read_list`.
struct ByteRec {
  using Value = std::uint8_t;
  static constexpr std::size_t kSize = 1;
  static constexpr std::size_t kAlign = 1;
};

// ---- sections --------------------------------------------------------------------------------

void write_metadata(Writer& w, const BaseAnalysisSnapshot& s) {
  // The order of this array fixes the root offsets 0, 8, 16 and 24 that `read_metadata` uses. The
  // views point into the snapshot's strings, which outlive the call.
  const std::string_view texts[] = {s.game, s.game_version, s.analysis_rules_version, s.generated_by_cli_version};
  std::uint64_t bodies[4];
  for (int i = 0; i < 4; ++i) bodies[i] = w.text_body(texts[i]);
  // All bodies must be written before this: anything appended after the root would move it away
  // from the end, where the reader expects it.
  const std::uint64_t root = w.alloc(32, 4);
  for (int i = 0; i < 4; ++i) w.set_text(root + 8 * i, texts[i], bodies[i]);
}

void read_metadata(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s) {
  s.game = r.text(root);
  s.game_version = r.text(root + 8);
  s.analysis_rules_version = r.text(root + 16);
  s.generated_by_cli_version = r.text(root + 24);
}

// Flattens four families of three counters into indexes 0 to 11: `i / 3` picks the family, `i % 3`
// the counter. Index 7 gives family 2 (`csv`) and counter 1 (`parse_failed_documents`). There is
// no range check, so `i` must stay below 12.
std::uint64_t parse_stat_counts(const DocumentParseStats& p, std::size_t i) {
  const script::documents::FamilyParseStats* families[] = {&p.clausewitz, &p.localisation, &p.csv, &p.json};
  const auto& f = *families[i / 3];
  const std::uint64_t values[] = {f.documents, f.parse_failed_documents, f.issues};
  return values[i % 3];
}

void write_inventory(Writer& w, const BaseAnalysisSnapshot& s) {
  const std::uint64_t paths = write_list_body<TextRec>(w, s.inventory_paths);
  const std::uint64_t documents = write_list_body<DocumentRec>(w, s.documents);
  // Two list fields (16 bytes), two counts (8) and twelve parse counters (48) make 72.
  const std::uint64_t root = w.alloc(72, 4);
  w.set_list(root, paths, s.inventory_paths.size());
  w.set_list(root + 8, documents, s.documents.size());
  w.set_word(root + 16, s.script_parse_issue_count);
  w.set_word(root + 20, s.document_count);
  // Counter 7 lands at root + 24 + 28 = root + 52. `set_word` records an error for a count that
  // doesn't fit in u32 instead of cutting it off.
  for (std::size_t i = 0; i < 12; ++i) w.set_word(root + 24 + 4 * i, parse_stat_counts(s.parse_stats, i));
}

void read_inventory(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s) {
  s.inventory_paths = read_list<TextRec>(r, root);  // validated as game paths by the decoder
  s.documents = read_list<DocumentRec>(r, root + 8);
  s.script_parse_issue_count = r.u32(root + 16);
  s.document_count = r.u32(root + 20);
  script::documents::FamilyParseStats* families[] = {&s.parse_stats.clausewitz, &s.parse_stats.localisation,
                                                     &s.parse_stats.csv, &s.parse_stats.json};
  for (std::size_t f = 0; f < 4; ++f) {
    // Each family takes 12 bytes. For `f` = 2 this is root + 48, so the failed count is read at
    // root + 52, matching index 7 of `parse_stat_counts`.
    const std::uint64_t at = root + 24 + 12 * f;
    *families[f] = script::documents::FamilyParseStats{r.u32(at), r.u32(at + 4), r.u32(at + 8)};
  }
}

void write_symbol_scope(Writer& w, const BaseAnalysisSnapshot& s) {
  // The initializers run in the order written, so the bodies lie in the archive in this order. The
  // index in this array is also the root slot, and `counts` below must list the same collections
  // in the same order.
  const std::uint64_t lists[] = {
      write_list_body<ScopeRec>(w, s.scopes),           write_list_body<DefinitionRec>(w, s.symbol_definitions),
      write_list_body<ReferenceRec>(w, s.symbol_references), write_list_body<AliasUsageRec>(w, s.alias_usages),
      write_list_body<KeyUsageRec>(w, s.key_usages),    write_list_body<ScalarRec>(w, s.scalar_assignments),
  };
  const std::uint64_t counts[] = {s.scopes.size(),       s.symbol_definitions.size(), s.symbol_references.size(),
                                  s.alias_usages.size(), s.key_usages.size(),         s.scalar_assignments.size()};
  const std::uint64_t root = w.alloc(48, 4);
  for (std::size_t i = 0; i < 6; ++i) w.set_list(root + 8 * i, lists[i], counts[i]);
}

void read_symbol_scope(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s) {
  // The count has to be known before any list is read: scope nodes check their parents against it,
  // and definitions, references and usages their scope indexes. The scope list field is therefore
  // read twice, here for its count alone.
  r.set_scope_count(r.list(root, ScopeRec::kSize, ScopeRec::kAlign).second);
  s.scopes = read_list<ScopeRec>(r, root);
  s.symbol_definitions = read_list<DefinitionRec>(r, root + 8);
  s.symbol_references = read_list<ReferenceRec>(r, root + 16);
  s.alias_usages = read_list<AliasUsageRec>(r, root + 24);
  s.key_usages = read_list<KeyUsageRec>(r, root + 32);
  s.scalar_assignments = read_list<ScalarRec>(r, root + 40);
}

void write_resources(Writer& w, const BaseAnalysisSnapshot& s) {
  // Unlike in `write_symbol_scope`, counts are paired with positions by hand below, so a new list
  // needs a line there, a larger root and a matching read.
  const std::uint64_t lists[] = {
      write_list_body<ResourceEntryRec>(w, s.localisation_definitions),
      write_list_body<ResourceEntryRec>(w, s.localisation_duplicates),
      write_list_body<ResourceEntryRec>(w, s.ui_definitions),
      write_list_body<ResourceReferenceRec>(w, s.resource_references),
  };
  const std::uint64_t root = w.alloc(32, 4);
  w.set_list(root, lists[0], s.localisation_definitions.size());
  w.set_list(root + 8, lists[1], s.localisation_duplicates.size());
  w.set_list(root + 16, lists[2], s.ui_definitions.size());
  w.set_list(root + 24, lists[3], s.resource_references.size());
}

void read_resources(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s) {
  s.localisation_definitions = read_list<ResourceEntryRec>(r, root);
  s.localisation_duplicates = read_list<ResourceEntryRec>(r, root + 8);
  s.ui_definitions = read_list<ResourceEntryRec>(r, root + 16);
  s.resource_references = read_list<ResourceReferenceRec>(r, root + 24);
}

void write_structured(Writer& w, const BaseAnalysisSnapshot& s) {
  // Both lists use the same record type, so nothing in the bytes tells them apart but the root
  // slot: CSV rows at 0, JSON properties at 8.
  const std::uint64_t csv = write_list_body<ResourceEntryRec>(w, s.csv_rows);
  const std::uint64_t json = write_list_body<ResourceEntryRec>(w, s.json_properties);
  const std::uint64_t root = w.alloc(16, 4);
  w.set_list(root, csv, s.csv_rows.size());
  w.set_list(root + 8, json, s.json_properties.size());
}

void read_structured(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s) {
  s.csv_rows = read_list<ResourceEntryRec>(r, root);
  s.json_properties = read_list<ResourceEntryRec>(r, root + 8);
}

void write_parsed_scripts(Writer& w, const BaseAnalysisSnapshot& s) {
  // The scripts are already bytes and are stored unchanged, without being decoded here.
  const std::uint64_t body = w.bytes_body(s.parsed_scripts);
  // `alloc` pads the blob to the root's alignment. Five blob bytes give 3 zero bytes, the root at
  // 8 and an archive of 16 bytes. The count in the root excludes the padding.
  const std::uint64_t root = w.alloc(8, 4);
  w.set_list(root, body, s.parsed_scripts.size());
}

void read_parsed_scripts(Reader& r, std::uint64_t root, BaseAnalysisSnapshot& s, std::span<const std::uint8_t> bytes) {
  const auto [first, count] = r.list(root, ByteRec::kSize, ByteRec::kAlign);
  // `bytes` must be the span the reader was built on, since `first` counts from its start. The
  // iterators are formed only after `list` has accepted the range, and the bytes are copied, so
  // the snapshot doesn't depend on the archive staying alive.
  if (r.ok()) s.parsed_scripts.assign(bytes.begin() + first, bytes.begin() + first + count);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> archive_section(SnapshotWireSectionName section,
                                                                      const BaseAnalysisSnapshot& snapshot) {
  Writer w;
  switch (section) {
    case SnapshotWireSectionName::Metadata:
      write_metadata(w, snapshot);
      break;
    case SnapshotWireSectionName::InventoryDocuments:
      write_inventory(w, snapshot);
      break;
    case SnapshotWireSectionName::SymbolScope:
      write_symbol_scope(w, snapshot);
      break;
    case SnapshotWireSectionName::LocalisationUiResources:
      write_resources(w, snapshot);
      break;
    case SnapshotWireSectionName::StructuredData:
      write_structured(w, snapshot);
      break;
    case SnapshotWireSectionName::ParsedScripts:
      write_parsed_scripts(w, snapshot);
      break;
  }
  // Writers don't stop at an error, so the buffer may be complete but hold a wrong value; it is
  // dropped here and the first message returned.
  if (!w.ok()) return std::unexpected(*w.error());
  // `finish` can be called only on an rvalue, because it moves the buffer out and leaves the
  // writer spent.
  return std::move(w).finish();
}

std::expected<void, std::string> read_section_archive(SnapshotWireSectionName section,
                                                      std::span<const std::uint8_t> archive,
                                                      BaseAnalysisSnapshot& out) {
  Reader r(archive);
  // Indexed by the enum's numeric value. Each entry must equal the size given to `alloc` for the
  // root in the matching writer, otherwise the root would be looked for at the wrong place.
  const std::uint64_t root_size = kSectionRootSize[static_cast<std::size_t>(section)];
  // Must come before the subtraction below, which is unsigned and would wrap to a huge position
  // for a short archive.
  if (archive.size() < root_size) {
    return std::unexpected(fmt::format("archive of {} bytes is shorter than its root record", archive.size()));
  }
  // An inventory archive of 200 bytes has its root at 200 - 72 = 128. A length that leaves the
  // root unaligned is refused by `record`; both early returns leave `out` untouched.
  const std::uint64_t root = archive.size() - root_size;
  if (!r.record(root, root_size, 4)) return std::unexpected(*r.error());
  switch (section) {
    case SnapshotWireSectionName::Metadata:
      read_metadata(r, root, out);
      break;
    case SnapshotWireSectionName::InventoryDocuments:
      read_inventory(r, root, out);
      break;
    case SnapshotWireSectionName::SymbolScope:
      read_symbol_scope(r, root, out);
      break;
    case SnapshotWireSectionName::LocalisationUiResources:
      read_resources(r, root, out);
      break;
    case SnapshotWireSectionName::StructuredData:
      read_structured(r, root, out);
      break;
    case SnapshotWireSectionName::ParsedScripts:
      read_parsed_scripts(r, root, out, archive);
      break;
  }
  // On success only the fields of this section have been assigned, so several sections can be read
  // into one `out`. On failure the reset covers the whole snapshot, including fields filled by
  // earlier calls.
  if (!r.ok()) {
    out = BaseAnalysisSnapshot{};  // nothing of a damaged section is kept
    return std::unexpected(*r.error());
  }
  return {};
}

}  // namespace kelm::game::eu4::base::snapshot
