/*
 * Stores the statements and diagnostics of a parsed script as a binary cache entry and reads them
 * back. An entry is a version text, a content key and the parsed result; decoding returns the two
 * texts for the caller to compare and does not judge them. The write and read functions mirror
 * each other field by field, so a change on one side needs the same change on the other.
 * Statements and values call each other, which is how nested blocks are handled. The writers are
 * templates, so one body serves both the sizer and the writer.
 */
#include "game/eu4/script/parse_cache/entry.h"

#include <fmt/format.h>

#include <limits>

namespace kelm::game::eu4::script::parse_cache {
namespace cs = platform::cache_store;
namespace doc = model::document;
using cs::BinaryReader;
using parser::AstStatement;
using parser::AstValue;
using parser::ParseDiagnostic;
using parser::ScalarValue;
using parser::Span;
using parser::SpanRange;

namespace {

// ---- writing ------------------------------------------------------------------------------

template <typename Out>
void write_span(Out& out, const Span& s) {
  // Three u64 values make 24 bytes per span. read_range takes a whole range as 48 bytes in one
  // step, so a field added or moved here has to be changed there too.
  out.u64(s.line);
  out.u64(s.column);
  out.u64(s.offset);
}
template <typename Out>
void write_range(Out& out, const SpanRange& r) {
  write_span(out, r.start);
  write_span(out, r.end);
}
template <typename Out>
void write_scalar(Out& out, const ScalarValue& v) {
  // The stored number is the kind's enum value, and read_scalar maps it back with fixed cases: 0
  // identifier, 1 string, 2 number, 3 boolean. Reordering the enum would make stored entries read
  // back as other kinds.
  out.variant(static_cast<std::uint32_t>(v.kind()));
  if (v.is_bool())
    out.boolean(v.flag());
  else
    out.text(v.text());
}
// Declared ahead because a block value contains statements and a statement contains values.
template <typename Out>
void write_statement(Out& out, const AstStatement& s);
template <typename Out>
void write_value(Out& out, const AstValue& v) {
  if (const auto* scalar = v.as_scalar()) {
    out.variant(0);
    write_scalar(out, scalar->value);
    write_range(out, scalar->span);
  } else {
    // A value that is not a scalar is a block, so the pointer is used without a test.
    const auto& block = *v.as_block();
    out.variant(1);
    cs::write_sequence(out, block.items, [](Out& o, const AstStatement& s) { write_statement(o, s); });
    write_range(out, block.span);
  }
}
template <typename Out>
void write_statement(Out& out, const AstStatement& s) {
  if (const auto* a = s.as_assignment()) {
    out.variant(0);
    out.text(a->key);
    write_range(out, a->key_span);
    write_value(out, a->value);
    write_range(out, a->span);
  } else if (const auto* i = s.as_item()) {
    out.variant(1);
    write_value(out, i->value);
    write_range(out, i->span);
  } else {
    const auto& c = *s.as_comment();
    out.variant(2);
    out.text(c.text);
    write_range(out, c.span);
  }
}
template <typename Out>
void write_repair(Out& out, const doc::SourceRepair& r) {
  // Both enums are stored by number. The count constants that read_repair passes as limits must
  // cover every value that can be written here.
  out.variant(static_cast<std::uint32_t>(r.edit));
  out.variant(static_cast<std::uint32_t>(r.evidence));
}
template <typename Out>
void write_isolation(Out& out, const doc::Isolation& iso) {
  out.text(iso.definition);
  out.u64(iso.end_line);
  cs::write_sequence(out, iso.proposals, [](Out& o, const doc::RepairProposal& p) {
    o.variant(static_cast<std::uint32_t>(p.edit));
    o.u64(p.line);
    o.u64(p.column);
    o.u64(p.offset);
  });
  cs::write_optional(out, iso.dropped, [](Out& o, const doc::LineRange& r) {
    o.u64(r.first);
    o.u64(r.last);
  });
}
template <typename Out>
void write_diagnostic(Out& out, const ParseDiagnostic& d) {
  out.variant(static_cast<std::uint32_t>(d.code));
  out.text(d.message);
  write_range(out, d.span);
  cs::write_optional(out, d.repair, [](Out& o, const doc::SourceRepair& r) { write_repair(o, r); });
  cs::write_optional(out, d.isolation, [](Out& o, const doc::Isolation& i) { write_isolation(o, i); });
}

// ---- reading ------------------------------------------------------------------------------

// Positions are held in 32 bits in memory; a larger stored value cannot come from the parser.
SpanRange read_range(BinaryReader& r) {
  // Six u64 positions in one bounds check: ranges are the bulk of every entry.
  const std::uint8_t* p = r.take(48);
  if (p == nullptr) return {};
  std::uint64_t v[6];
  for (int i = 0; i < 6; ++i) v[i] = cs::detail::load_le<std::uint64_t>(p + 8 * i);
  // The limit is 2^32 - 1, all ones in the low half, so the OR of the six values exceeds it
  // exactly when at least one of them does. One comparison thus covers the usual case.
  if ((v[0] | v[1] | v[2] | v[3] | v[4] | v[5]) > std::numeric_limits<parser::SpanInt>::max()) {
    // Searches for the value to name in the message; the first one too large in stored order is
    // reported.
    for (std::uint64_t x : v)
      if (x > std::numeric_limits<parser::SpanInt>::max()) {
        r.fail(cs::DecodeError::custom(fmt::format("invalid value: integer `{}`, expected a source position below 2^32", x)));
        break;
      }
    return {};
  }
  // Values 0 to 2 are the start and 3 to 5 the end, each as line, column and offset in the order
  // of write_span.
  auto span = [&](int at) {
    return Span{static_cast<parser::SpanInt>(v[at]), static_cast<parser::SpanInt>(v[at + 1]),
                static_cast<parser::SpanInt>(v[at + 2])};
  };
  return SpanRange{span(0), span(3)};
}
ScalarValue read_scalar(BinaryReader& r) {
  switch (r.variant(4)) {
    case 0: return ScalarValue::identifier(r.text());
    case 1: return ScalarValue::string(r.text());
    case 2: return ScalarValue::number(r.text());
    default: return ScalarValue::boolean(r.boolean());
  }
}
AstStatement read_statement(BinaryReader& r);
AstValue read_value(BinaryReader& r) {
  // Blocks nest: a damaged or planted file must not recurse without bound.
  BinaryReader::DepthGuard guard(r);
  // Once the reader has failed, a placeholder scalar is returned without reading on, which also
  // ends the recursion. The failure itself stays recorded in the reader.
  if (!r.ok()) return AstValue::scalar(ScalarValue(), SpanRange{});
  if (r.variant(2) == 0) {
    // The parts are read into locals first because C++ leaves the order of evaluating function
    // arguments open, and reads placed inside the call could then run out of stored order. The
    // other readers below do the same.
    ScalarValue value = read_scalar(r);
    const SpanRange span = read_range(r);
    return AstValue::scalar(std::move(value), span);
  }
  std::vector<AstStatement> items = cs::read_sequence<AstStatement>(r, read_statement);
  const SpanRange span = read_range(r);
  return AstValue::block(std::move(items), span);
}
AstStatement read_statement(BinaryReader& r) {
  // The numbers are those of write_statement: 0 assignment, 1 item, 2 comment. The default branch
  // takes the comment.
  switch (r.variant(3)) {
    case 0: {
      std::string key = r.text();
      const SpanRange key_span = read_range(r);
      AstValue value = read_value(r);
      const SpanRange span = read_range(r);
      return AstStatement::assignment(std::move(key), key_span, std::move(value), span);
    }
    case 1: {
      AstValue value = read_value(r);
      const SpanRange span = read_range(r);
      return AstStatement::item(std::move(value), span);
    }
    default: {
      std::string text = r.text();
      const SpanRange span = read_range(r);
      return AstStatement::comment(std::move(text), span);
    }
  }
}
doc::SourceRepair read_repair(BinaryReader& r) {
  doc::SourceRepair out;
  out.edit = static_cast<doc::SourceRepairEdit>(r.variant(doc::kSourceRepairEditCount));
  out.evidence = static_cast<doc::SourceRepairEvidence>(r.variant(doc::kSourceRepairEvidenceCount));
  return out;
}
doc::Isolation read_isolation(BinaryReader& r) {
  doc::Isolation out;
  out.definition = r.text();
  out.end_line = r.u64();
  // Each proposal is four fields, edit, line, column and offset, in the order write_isolation
  // stores them. These positions stay 64-bit reads and do not pass through the limit check of
  // read_range.
  out.proposals = cs::read_sequence<doc::RepairProposal>(r, [](BinaryReader& x) {
    doc::RepairProposal p;
    p.edit = static_cast<doc::SourceRepairEdit>(x.variant(doc::kSourceRepairEditCount));
    p.line = x.u64();
    p.column = x.u64();
    p.offset = x.u64();
    return p;
  });
  out.dropped = cs::read_optional<doc::LineRange>(r, [](BinaryReader& x) {
    doc::LineRange lr;
    lr.first = x.u64();
    lr.last = x.u64();
    return lr;
  });
  return out;
}
ParseDiagnostic read_diagnostic(BinaryReader& r) {
  ParseDiagnostic d;
  // The code is stored by number as well, so giving existing codes new numbers would change the
  // meaning of stored diagnostics.
  d.code = static_cast<parser::ParseDiagnosticCode>(r.variant(parser::kParseDiagnosticCodeCount));
  d.message = r.text();
  d.span = read_range(r);
  d.repair = cs::read_optional<doc::SourceRepair>(r, read_repair);
  d.isolation = cs::read_optional<doc::Isolation>(r, read_isolation);
  return d;
}

}  // namespace

template <typename Out>
void write_parsed_statements(Out& out, const parser::ParsedStatements& parsed) {
  cs::write_sequence(out, parsed.statements, [](Out& o, const AstStatement& s) { write_statement(o, s); });
  cs::write_sequence(out, parsed.diagnostics, [](Out& o, const ParseDiagnostic& d) { write_diagnostic(o, d); });
}
// The template's body is in this source file, so other files can link only against the output
// types instantiated here. A further output type needs its own line.
template void write_parsed_statements<cs::BinarySizer>(cs::BinarySizer&, const parser::ParsedStatements&);
template void write_parsed_statements<cs::BinaryWriter>(cs::BinaryWriter&, const parser::ParsedStatements&);

// Failure is carried by the reader and not by the return value. After a bad read the result may be
// partial, so a caller has to check the reader before using it.
parser::ParsedStatements read_parsed_statements(BinaryReader& r) {
  parser::ParsedStatements out;
  out.statements = cs::read_sequence<AstStatement>(r, read_statement);
  out.diagnostics = cs::read_sequence<ParseDiagnostic>(r, read_diagnostic);
  return out;
}

// Takes the parts by reference, so a result can be encoded without being copied into a
// ParseCacheEntry first. The overload for a whole entry forwards here, which keeps a single layout
// for both.
cs::Bytes encode_parse_cache_entry(std::string_view version, std::string_view content_key,
                                   const parser::ParsedStatements& result) {
  return cs::encode_record([&](auto& out) {
    out.text(version);
    out.text(content_key);
    write_parsed_statements(out, result);
  });
}

cs::Bytes encode_parse_cache_entry(const ParseCacheEntry& entry) {
  return encode_parse_cache_entry(entry.version, entry.content_key, entry.result);
}

std::expected<ParseCacheEntry, cs::DecodeError> decode_parse_cache_entry(cs::ByteView bytes) {
  return cs::decode_record<ParseCacheEntry>(bytes, [](BinaryReader& r) {
    ParseCacheEntry e;
    e.version = r.text();
    e.content_key = r.text();
    e.result = read_parsed_statements(r);
    return e;
  });
}

}  // namespace kelm::game::eu4::script::parse_cache
