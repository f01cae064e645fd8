// Binary form of the compiled rule pack in the compact record codec: fields in declaration
// order, u64 lengths and counts, one byte for options and bools, u32 variant indexes. Every
// detail is part of the format: packs are built into the program and kept in cache files.

#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/platform/cache_store/codec.h"

#include <fmt/format.h>

namespace kelm::game::schema::compile {
namespace {

namespace cs = platform::cache_store;

// The writers are templates because `encode` passes a generic lambda to `encode_record`, which
// chooses the type of the output. Each writer has to match its reader below step for step, since
// the bytes hold no field names or tags to recover by.
template <typename Out>
void write_text(Out& o, const std::string& s) {
  o.text(s);
}
template <typename Out>
void write_texts(Out& o, const std::vector<std::string>& v) {
  cs::write_sequence(o, v, [](Out& out, const std::string& s) { out.text(s); });
}
// The presence byte comes before the text, so an absent string is one byte and an empty string is
// a presence byte followed by a zero length.
template <typename Out>
void write_opt_text(Out& o, const std::optional<std::string>& v) {
  cs::write_optional(o, v, [](Out& out, const std::string& s) { out.text(s); });
}

// The text follows the index only for the Directory kind; `read_directory` branches on the same
// condition, so the two must change together.
template <typename Out>
void write_directory(Out& o, const SchemaDirectory& d) {
  o.variant(static_cast<std::uint32_t>(d.kind));
  if (d.kind == SchemaDirectory::Kind::Directory) o.text(d.directory);
}

// Include and Exclude share one layout and differ only in the index. Include with keys `a` and `b`
// becomes index 0, count 2 and two texts; Prefix with `a_` becomes index 2 and a single text
// without a count.
template <typename Out>
void write_filter(Out& o, const CompiledTypeKeyFilter& f) {
  o.variant(static_cast<std::uint32_t>(f.kind));
  if (f.kind == CompiledTypeKeyFilter::Kind::Prefix) {
    o.text(f.prefix);
  } else {
    write_texts(o, f.keys);
  }
}

template <typename Out>
void write_attributes(Out& o, const CompiledFieldAttributes& a) {
  write_opt_text(o, a.push_scope);
  cs::write_map(o, a.replace_scope, [](Out& out, const std::string& k) { out.text(k); },
                [](Out& out, const std::string& v) { out.text(v); });
  write_texts(o, a.scopes);
  // Two options are nested here: the outer one says whether there is a cardinality, the inner one
  // whether it has an upper bound. A minimum of 1 without a bound becomes present, 1, absent; with
  // a bound of 3 it becomes present, 1, present, 3.
  cs::write_optional(o, a.cardinality, [](Out& out, const RuleCardinality& c) {
    out.u32(c.min);
    cs::write_optional(out, c.max, [](Out& x, std::uint32_t m) { x.u32(m); });
  });
  cs::write_optional(o, a.severity, [](Out& out, RuleSeverity s) { out.variant(static_cast<std::uint32_t>(s)); });
  write_opt_text(o, a.description);
  // Pairs go out in list order, repeated keys included, which a map could not keep.
  cs::write_sequence(o, a.options, [](Out& out, const std::pair<std::string, std::string>& p) {
    out.text(p.first);
    out.text(p.second);
  });
}

// `write_value` and `write_fields` call each other, so one of them has to be declared before the
// other is defined.
template <typename Out>
void write_fields(Out& o, const std::vector<CompiledRuleField>& v);

// Scalar and Typed both carry just the text, so the index is the only thing that tells them apart
// on reading.
template <typename Out>
void write_value(Out& o, const CompiledRuleValue& v) {
  o.variant(static_cast<std::uint32_t>(v.kind));
  if (v.kind == CompiledRuleValue::Kind::Block) {
    write_fields(o, v.fields);
  } else {
    o.text(v.text);
  }
}

// The recursion ends at values that are not blocks and at empty blocks, which write a count of 0.
// A field whose block holds one scalar field gives its key, index 1, count 1, the inner field in
// full, and then the outer field's attributes, guards and origin.
template <typename Out>
void write_fields(Out& o, const std::vector<CompiledRuleField>& v) {
  cs::write_sequence(o, v, [](Out& out, const CompiledRuleField& f) {
    out.text(f.key);
    write_value(out, f.value);
    write_attributes(out, f.attributes);
    cs::write_sequence(out, f.subtype_guards, [](Out& x, const SubtypeGuard& g) {
      // Negation is written as a variant index, not as a bool; the two have different widths, so
      // changing this to `boolean` would shift all bytes after it.
      x.variant(g.negated ? 1 : 0);
      x.text(g.name);
    });
    out.variant(static_cast<std::uint32_t>(f.origin));
  });
}

// Serves both aliases and declared modifiers. The category's own text is written only for Other,
// since the index already identifies the named categories.
template <typename Out>
void write_alias(Out& o, const CompiledAlias& a) {
  o.variant(static_cast<std::uint32_t>(a.category.kind));
  if (a.category.kind == CompiledAliasCategory::Kind::Other) o.text(a.category.other);
  o.text(a.name);
  write_attributes(o, a.attributes);
  write_value(o, a.value);
  write_fields(o, a.fields);
  o.variant(static_cast<std::uint32_t>(a.origin));
}

template <typename Out>
void write_named(Out& o, const NamedValues& n) {
  o.text(n.name);
  write_texts(o, n.values);
}

// The order of these calls is the layout of the pack. A member added to `CompiledRulePack` or its
// records is lost on encoding until it is written here and read at the same position in
// `read_pack`.
template <typename Out>
void write_pack(Out& o, const CompiledRulePack& p) {
  o.text(p.format_version);
  write_opt_text(o, p.source_id);
  cs::write_sequence(o, p.roots, [](Out& out, const CompiledRoot& r) {
    out.text(r.name);
    cs::write_optional(out, r.path, [](Out& x, const SchemaDirectory& d) { write_directory(x, d); });
    write_opt_text(out, r.path_file);
    write_opt_text(out, r.name_field);
    write_fields(out, r.localisation);
    cs::write_optional(out, r.type_key_filter, [](Out& x, const CompiledTypeKeyFilter& f) { write_filter(x, f); });
    write_opt_text(out, r.push_scope);
    out.boolean(r.type_per_file);
    out.boolean(r.name_from_file);
    write_texts(out, r.skip_root_key);
    cs::write_sequence(out, r.subtypes, [](Out& x, const CompiledSubtype& s) {
      x.text(s.name);
      write_attributes(x, s.attributes);
      cs::write_optional(x, s.type_key_filter, [](Out& y, const CompiledTypeKeyFilter& f) { write_filter(y, f); });
      write_fields(x, s.fields);
    });
    write_fields(out, r.fields);
    out.variant(static_cast<std::uint32_t>(r.origin));
  });
  cs::write_sequence(o, p.aliases, [](Out& out, const CompiledAlias& a) { write_alias(out, a); });
  cs::write_sequence(o, p.declared_modifiers, [](Out& out, const CompiledAlias& a) { write_alias(out, a); });
  cs::write_sequence(o, p.enums, [](Out& out, const NamedValues& n) { write_named(out, n); });
  cs::write_sequence(o, p.value_sets, [](Out& out, const NamedValues& n) { write_named(out, n); });
  cs::write_sequence(o, p.complex_enums, [](Out& out, const CompiledComplexEnum& e) {
    out.text(e.name);
    cs::write_optional(out, e.path, [](Out& x, const SchemaDirectory& d) { write_directory(x, d); });
    write_opt_text(out, e.path_file);
    out.boolean(e.start_from_root);
    write_fields(out, e.structure);
  });
  cs::write_sequence(o, p.links, [](Out& out, const CompiledLink& l) {
    out.text(l.name);
    write_texts(out, l.input_scopes);
    write_opt_text(out, l.output_scope);
  });
  write_texts(o, p.scopes);
  cs::write_sequence(o, p.scope_definitions, [](Out& out, const CompiledScope& s) {
    out.text(s.name);
    write_texts(out, s.aliases);
    write_texts(out, s.is_subscope_of);
  });
}

// Reading: the reader's first error is sticky, so fields are read in order and checked once.
using R = cs::BinaryReader;

// These small readers have the plain shape that `read_sequence`, `read_optional` and `read_map`
// take, so they can be passed by name as element readers.
std::string read_text(R& r) { return r.text(); }
std::vector<std::string> read_texts(R& r) { return cs::read_sequence<std::string>(r, read_text); }
std::optional<std::string> read_opt_text(R& r) { return cs::read_optional<std::string>(r, read_text); }

SchemaDirectory read_directory(R& r) {
  SchemaDirectory d;
  // The argument is the number of kinds, not the highest index; it has to follow the enum when a
  // kind is added.
  d.kind = static_cast<SchemaDirectory::Kind>(r.variant(2));
  if (d.kind == SchemaDirectory::Kind::Directory) d.directory = r.text();
  return d;
}

CompiledTypeKeyFilter read_filter(R& r) {
  CompiledTypeKeyFilter f;
  f.kind = static_cast<CompiledTypeKeyFilter::Kind>(r.variant(3));
  if (f.kind == CompiledTypeKeyFilter::Kind::Prefix) {
    f.prefix = r.text();
  } else {
    f.keys = read_texts(r);
  }
  return f;
}

// Reads are separate statements because the language does not fix the order in which function
// arguments are evaluated, and the bytes must be consumed in the order `write_attributes` wrote
// them.
CompiledFieldAttributes read_attributes(R& r) {
  CompiledFieldAttributes a;
  a.push_scope = read_opt_text(r);
  a.replace_scope = cs::read_map<std::string, std::string>(r, read_text, read_text);
  a.scopes = read_texts(r);
  a.cardinality = cs::read_optional<RuleCardinality>(r, [](R& x) {
    RuleCardinality c;
    c.min = x.u32();
    c.max = cs::read_optional<std::uint32_t>(x, [](R& y) { return y.u32(); });
    return c;
  });
  a.severity = cs::read_optional<RuleSeverity>(r, [](R& x) { return static_cast<RuleSeverity>(x.variant(3)); });
  a.description = read_opt_text(r);
  a.options = cs::read_sequence<std::pair<std::string, std::string>>(r, [](R& x) {
    std::pair<std::string, std::string> p;
    // Two statements again: passing both `text()` calls to one function could swap key and value.
    p.first = x.text();
    p.second = x.text();
    return p;
  });
  return a;
}

RuleOrigin read_origin(R& r) { return static_cast<RuleOrigin>(r.variant(2)); }

std::vector<CompiledRuleField> read_fields(R& r);

// A block's fields go through `read_fields`, which counts the nesting depth; the member that the
// kind does not use keeps its default.
CompiledRuleValue read_value(R& r) {
  CompiledRuleValue v;
  v.kind = static_cast<CompiledRuleValue::Kind>(r.variant(3));
  if (v.kind == CompiledRuleValue::Kind::Block) {
    v.fields = read_fields(r);
  } else {
    v.text = r.text();
  }
  return v;
}

std::vector<CompiledRuleField> read_fields(R& r) {
  // Nesting depth comes from the bytes, so recursion without a limit could exhaust the stack. The
  // guard lives until this function returns and therefore covers the blocks read inside the
  // sequence.
  R::DepthGuard guard(r);
  // Stops here if the guard or any earlier read failed. The empty list is just a filler, as the
  // reader keeps the error.
  if (!r.ok()) return {};
  return cs::read_sequence<CompiledRuleField>(r, [](R& x) {
    CompiledRuleField f;
    f.key = x.text();
    f.value = read_value(x);
    f.attributes = read_attributes(x);
    f.subtype_guards = cs::read_sequence<SubtypeGuard>(x, [](R& y) {
      SubtypeGuard g;
      g.negated = y.variant(2) == 1;
      g.name = y.text();
      return g;
    });
    f.origin = read_origin(x);
    return f;
  });
}

// Must test the category for Other just as `write_alias` does; otherwise the category text would
// be taken for the alias name.
CompiledAlias read_alias(R& r) {
  CompiledAlias a;
  a.category.kind = static_cast<CompiledAliasCategory::Kind>(r.variant(5));
  if (a.category.kind == CompiledAliasCategory::Kind::Other) a.category.other = r.text();
  a.name = r.text();
  a.attributes = read_attributes(r);
  a.value = read_value(r);
  a.fields = read_fields(r);
  a.origin = read_origin(r);
  return a;
}

NamedValues read_named(R& r) {
  NamedValues n;
  n.name = r.text();
  n.values = read_texts(r);
  return n;
}

// Mirrors `write_pack`. The version is read like any other text and is compared only in `decode`,
// after the whole record has been read.
CompiledRulePack read_pack(R& r) {
  CompiledRulePack p;
  p.format_version = r.text();
  p.source_id = read_opt_text(r);
  p.roots = cs::read_sequence<CompiledRoot>(r, [](R& x) {
    CompiledRoot root;
    root.name = x.text();
    root.path = cs::read_optional<SchemaDirectory>(x, read_directory);
    root.path_file = read_opt_text(x);
    root.name_field = read_opt_text(x);
    root.localisation = read_fields(x);
    root.type_key_filter = cs::read_optional<CompiledTypeKeyFilter>(x, read_filter);
    root.push_scope = read_opt_text(x);
    // Two neighbouring bools have the same form, so swapping these lines would cause no read error
    // and would silently exchange their meaning.
    root.type_per_file = x.boolean();
    root.name_from_file = x.boolean();
    root.skip_root_key = read_texts(x);
    root.subtypes = cs::read_sequence<CompiledSubtype>(x, [](R& y) {
      CompiledSubtype s;
      s.name = y.text();
      s.attributes = read_attributes(y);
      s.type_key_filter = cs::read_optional<CompiledTypeKeyFilter>(y, read_filter);
      s.fields = read_fields(y);
      return s;
    });
    root.fields = read_fields(x);
    root.origin = read_origin(x);
    return root;
  });
  p.aliases = cs::read_sequence<CompiledAlias>(r, read_alias);
  // Has the same element form as `aliases`; only the position tells the two lists apart. The same
  // holds for `enums` and `value_sets`.
  p.declared_modifiers = cs::read_sequence<CompiledAlias>(r, read_alias);
  p.enums = cs::read_sequence<NamedValues>(r, read_named);
  p.value_sets = cs::read_sequence<NamedValues>(r, read_named);
  p.complex_enums = cs::read_sequence<CompiledComplexEnum>(r, [](R& x) {
    CompiledComplexEnum e;
    e.name = x.text();
    e.path = cs::read_optional<SchemaDirectory>(x, read_directory);
    e.path_file = read_opt_text(x);
    e.start_from_root = x.boolean();
    e.structure = read_fields(x);
    return e;
  });
  p.links = cs::read_sequence<CompiledLink>(r, [](R& x) {
    CompiledLink l;
    l.name = x.text();
    l.input_scopes = read_texts(x);
    l.output_scope = read_opt_text(x);
    return l;
  });
  p.scopes = read_texts(r);
  p.scope_definitions = cs::read_sequence<CompiledScope>(r, [](R& x) {
    CompiledScope s;
    s.name = x.text();
    s.aliases = read_texts(x);
    s.is_subscope_of = read_texts(x);
    return s;
  });
  return p;
}

}  // namespace

// The generic lambda lets one `write_pack` serve whatever output type `encode_record` calls it
// with.
std::expected<std::vector<std::uint8_t>, CwtLoadError> CompiledRulePack::encode() const {
  return cs::encode_record([&](auto& out) { write_pack(out, *this); });
}

// Both ways to fail give an error of kind Codec: bytes the reader refuses, and a record that reads
// well but has another version. Bytes of a different layout may fail in the reader first and then
// never reach the version message.
std::expected<CompiledRulePack, CwtLoadError> CompiledRulePack::decode(std::span<const std::uint8_t> bytes) {
  auto pack = cs::decode_record<CompiledRulePack>(bytes, read_pack);
  if (!pack) return std::unexpected(CwtLoadError::codec(pack.error().display()));
  // There is no range of accepted versions: a pack marked `0.0.20` is refused by `0.0.21`, and so
  // is a newer one.
  if (pack->format_version != kRulePackFormatVersion)
    return std::unexpected(CwtLoadError::codec(
        fmt::format("compiled pack format `{}` is not supported by `{}`", pack->format_version, kRulePackFormatVersion)));
  // Moves the pack out of the result, which spares a copy of all its nested lists.
  return std::move(*pack);
}

}  // namespace kelm::game::schema::compile
