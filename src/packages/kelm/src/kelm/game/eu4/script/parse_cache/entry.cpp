/*
 * Writes parse results, with their statement trees and diagnostics, as binary records and reads
 * them back. The write templates are instantiated for a sizer and a writer, so both see the same
 * sequence of calls. Reading goes through TreeReader, a cursor over the bytes a BinaryReader has
 * left, which reports back either the bytes consumed or its first error. The records carry no
 * field names, so each write function and its reading counterpart must agree on order and width. A
 * cache entry starts with its version and key, which lets a lookup turn it down before building a
 * tree.
 */
#include "kelm/game/eu4/script/parse_cache/entry.h"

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
  // Each position is written as 64 bits although memory holds 32. A span is thus 24 bytes and a
  // range 48, the fixed size that `range()` checks for and loads in one go.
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
  // The numeric value of the kind is the stored tag. `scalar()` reads 0 as identifier, 1 as
  // string, 2 as number and 3 as boolean, so reordering the enum would change what stored entries
  // mean.
  out.variant(static_cast<std::uint32_t>(v.kind()));
  if (v.is_bool())
    out.boolean(v.flag());
  else
    out.text(v.text());
}
}  // namespace

// Tag, then content, then the span last. A block recurses through write_statement for its items,
// so the reader meets the span of a block only after all its children.
template <typename Out>
void write_value(Out& out, const AstValue& v) {
  out.variant(static_cast<std::uint32_t>(v.kind()));
  if (v.is_scalar())
    write_scalar(out, v.scalar());
  else
    cs::write_sequence(out, v.items(), [](Out& o, const AstStatement& s) { write_statement(o, s); });
  write_range(out, v.span());
}
// The tags must stay 0 for an assignment, 1 for an item and 2 for a comment, as
// `TreeReader::statement` tells them apart by number. The assignment `a = b` takes 174 bytes: tag
// 4, key 8 + 1, key range 48, value 65 (two tags, text 9, range 48) and its own range 48.
template <typename Out>
void write_statement(Out& out, const AstStatement& s) {
  out.variant(static_cast<std::uint32_t>(s.kind()));
  switch (s.kind()) {
    case AstStatement::Kind::Assignment:
      out.text(s.key());
      write_range(out, s.key_span());
      write_value(out, s.value());
      break;
    case AstStatement::Kind::Item: write_value(out, s.value()); break;
    case AstStatement::Kind::Comment: out.text(s.text()); break;
  }
  write_range(out, s.span());
}

namespace {

template <typename Out>
void write_repair_fields(Out& out, const doc::SourceRepair& r) {
  out.variant(static_cast<std::uint32_t>(r.edit));
  out.variant(static_cast<std::uint32_t>(r.evidence));
}
template <typename Out>
void write_isolation_fields(Out& out, const doc::Isolation& iso) {
  out.text(iso.definition);
  out.u64(iso.end_line);
  cs::write_sequence(out, iso.proposals, [](Out& o, const doc::RepairProposal& p) {
    o.variant(static_cast<std::uint32_t>(p.edit));
    o.u64(p.line);
    o.u64(p.column);
    o.u64(p.offset);
  });
  // An optional is one tag byte, 0 or 1, followed by the content only when it is 1. `option_tag()`
  // refuses other values.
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
  cs::write_optional(out, d.repair, [](Out& o, const doc::SourceRepair& r) { write_repair_fields(o, r); });
  cs::write_optional(out, d.isolation, [](Out& o, const doc::Isolation& i) { write_isolation_fields(o, i); });
}

// ---- reading ------------------------------------------------------------------------------

// Smallest encodings: a comment with an empty text (variant, length, range) and a diagnostic
// with an empty message and neither repair nor isolation. A count can never claim more
// elements than the remaining bytes could hold, which bounds what a planted count reserves.
constexpr std::size_t kMinStatementBytes = 4 + 8 + 48;
constexpr std::size_t kMinDiagnosticBytes = 4 + 8 + 48 + 1 + 1;
// Exact rather than a minimum: a proposal has no part of variable length, so it takes 28 bytes.
constexpr std::size_t kProposalBytes = 4 + 8 + 8 + 8;

// Reads the records of a parse result with a raw cursor. Entries are several times the size
// of the script they hold and a warm cache decodes hundreds of megabytes per run, so the hot
// path checks bounds once per fixed-size group, builds every statement in place in its block's
// list (reserved from the stored count) and keeps failures out of line. It accepts and refuses
// exactly what the generic record reader would, with the same first error.
class TreeReader {
 public:
  // Depth and limit come from the generic reader, so nesting already entered there counts towards
  // the same limit.
  TreeReader(cs::ByteView bytes, std::size_t depth, std::size_t max_depth)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), depth_(depth), max_depth_(max_depth) {}

  std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }
  // Valid only after a read has returned false, since `error_` is empty until then. It moves the
  // error out, hence the call on an rvalue.
  cs::DecodeError error() && { return std::move(*error_); }

  bool statements(std::vector<AstStatement>& out) {
    std::uint64_t n = 0;
    if (!u64(n)) return false;
    // The reservation uses the capped count, but the loop runs to the stored one. A count that is
    // too high ends with an end-of-input error, as every statement consumes bytes.
    out.reserve(bound(n, kMinStatementBytes));
    for (std::uint64_t i = 0; i < n; ++i)
      if (!statement(out)) [[unlikely]]
        return false;
    return true;
  }

  // One value, and one statement appended to `out`, for records that embed a single tree node.
  bool single_value(AstValue& out) { return value(out); }
  bool single_statement(std::vector<AstStatement>& out) { return statement(out); }

  bool diagnostics(std::vector<ParseDiagnostic>& out) {
    std::uint64_t n = 0;
    if (!u64(n)) return false;
    out.reserve(bound(n, kMinDiagnosticBytes));
    // Each diagnostic is filled in place, so after a failure the last element may be half read.
    // The list is only meaningful when the result is true.
    for (std::uint64_t i = 0; i < n; ++i)
      if (!diagnostic(out.emplace_back())) return false;
    return true;
  }

  bool repair(doc::SourceRepair& out) {
    std::uint32_t edit = 0, evidence = 0;
    // `variant()` checks both numbers against their counts before the casts below, so no value
    // outside the enums gets into the record.
    if (!variant(doc::kSourceRepairEditCount, edit) || !variant(doc::kSourceRepairEvidenceCount, evidence)) return false;
    out.edit = static_cast<doc::SourceRepairEdit>(edit);
    out.evidence = static_cast<doc::SourceRepairEvidence>(evidence);
    return true;
  }

  bool isolation(doc::Isolation& out) {
    if (!text(out.definition) || !u64(out.end_line)) return false;
    std::uint64_t n = 0;
    if (!u64(n)) return false;
    out.proposals.reserve(bound(n, kProposalBytes));
    for (std::uint64_t i = 0; i < n; ++i) {
      auto& p = out.proposals.emplace_back();
      std::uint32_t edit = 0;
      // `p` refers into the vector and stays valid here because nothing is appended until the next
      // round.
      if (!variant(doc::kSourceRepairEditCount, edit) || !u64(p.line) || !u64(p.column) || !u64(p.offset)) return false;
      p.edit = static_cast<doc::SourceRepairEdit>(edit);
    }
    bool present = false;
    if (!option_tag(present)) return false;
    if (present) {
      auto& d = out.dropped.emplace();
      if (!u64(d.first) || !u64(d.last)) return false;
    }
    return true;
  }

 private:
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  // Caps a stored count by what the remaining bytes could hold, plus one. With 600 bytes left and
  // a minimum of 60, a count of one billion reserves room for 11.
  std::size_t bound(std::uint64_t count, std::size_t min_bytes) const {
    const std::size_t most = remaining() / min_bytes + 1;
    return count < most ? static_cast<std::size_t>(count) : most;
  }

  // Returns false so that a reader can store the error and leave in one statement. Callers pass
  // the false straight up without reading on, which keeps the first error.
  [[gnu::cold, gnu::noinline]] bool fail(cs::DecodeError e) {
    error_ = std::move(e);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool fail_eof() { return fail(cs::DecodeError::unexpected_eof()); }

  bool u64(std::uint64_t& out) {
    if (remaining() < 8) [[unlikely]]
      return fail_eof();
    out = cs::detail::load_le<std::uint64_t>(p_);
    p_ += 8;
    return true;
  }
  bool variant(std::uint32_t count, std::uint32_t& out) {
    if (remaining() < 4) [[unlikely]]
      return fail_eof();
    out = cs::detail::load_le<std::uint32_t>(p_);
    p_ += 4;
    // Valid tags run from 0 to count - 1. The cursor is already past the tag when it is refused,
    // which does no harm because a failed read reports no consumed bytes.
    if (out >= count) [[unlikely]]
      return fail(cs::DecodeError::invalid_variant(out, count));
    return true;
  }
  // Returns the byte unchecked. The two callers refuse values above 1 themselves, because each
  // reports a different error.
  bool byte01(std::uint8_t& out) {
    if (remaining() < 1) [[unlikely]]
      return fail_eof();
    out = *p_++;
    return true;
  }
  bool boolean(bool& out) {
    std::uint8_t b = 0;
    if (!byte01(b)) return false;
    if (b > 1) [[unlikely]]
      return fail(cs::DecodeError::invalid_bool(b));
    out = b == 1;
    return true;
  }
  bool option_tag(bool& out) {
    std::uint8_t b = 0;
    if (!byte01(b)) return false;
    if (b > 1) [[unlikely]]
      return fail(cs::DecodeError::invalid_option_tag(b));
    out = b == 1;
    return true;
  }

  // Collects the bits of all bytes with OR and tests once at the end, eight bytes at a time. Tail
  // bytes fall into the lowest byte of `high`, which the mask covers too. A byte such as 0xC3
  // leaves its top bit set and sends the text to the full check.
  static bool all_ascii(const std::uint8_t* p, std::size_t n) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) high |= cs::detail::load_le<std::uint64_t>(p + i);
    for (; i < n; ++i) high |= p[i];
    return (high & 0x8080808080808080ULL) == 0;
  }
  [[gnu::noinline]] bool check_utf8(const std::uint8_t* p, std::size_t n) {
    if (auto bad = cs::validate_utf8(cs::ByteView(p, n))) return fail(cs::DecodeError::invalid_utf8(bad->valid_up_to, bad->error_len));
    return true;
  }
  // A text as a view into the bytes, checked.
  bool text_view(std::string_view& out) {
    std::uint64_t len = 0;
    if (!u64(len)) return false;
    // Compared as 64 bits before the cast and before `p_` moves, so an oversized length can
    // neither be cut short nor carry the cursor past the end.
    if (len > remaining()) [[unlikely]]
      return fail(cs::DecodeError::text_past_end());
    const std::uint8_t* at = p_;
    const auto n = static_cast<std::size_t>(len);
    p_ += n;
    if (!all_ascii(at, n) && !check_utf8(at, n)) return false;
    // The view points into the input bytes and lasts only as long as they do.
    out = std::string_view(reinterpret_cast<const char*>(at), n);
    return true;
  }
  // Into a fresh (empty) string: short texts are copied into its own storage; longer ones are
  // built at their exact size, as the parser builds its texts.
  bool text(std::string& out) {
    std::string_view v;
    if (!text_view(v)) return false;
    if (v.size() <= out.capacity())
      out.assign(v);
    else
      out = std::string(v);
    return true;
  }

  // Names the first of the six values, in stored order, that does not fit. `range()` calls it only
  // after seeing a bit above the lower 32, so the loop finds one.
  [[gnu::cold, gnu::noinline]] bool position_too_large(const std::uint64_t (&v)[6]) {
    for (std::uint64_t x : v)
      if (x > std::numeric_limits<parser::SpanInt>::max())
        return fail(cs::DecodeError::custom(
            fmt::format("invalid value: integer `{}`, expected a source position below 2^32", x)));
    return false;
  }
  // Positions are held in 32 bits in memory; a larger stored value cannot come from the parser.
  bool range(SpanRange& out) {
    if (remaining() < 48) [[unlikely]]
      return fail_eof();
    std::uint64_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = cs::detail::load_le<std::uint64_t>(p_ + 8 * i);
    // One test for six values: a bit above the lower 32 in one of them survives the OR. 4294967295
    // passes, 4294967296 is refused.
    if (((v[0] | v[1] | v[2] | v[3] | v[4] | v[5]) >> 32) != 0) [[unlikely]]
      return position_too_large(v);
    p_ += 48;
    out.start = Span{static_cast<parser::SpanInt>(v[0]), static_cast<parser::SpanInt>(v[1]),
                     static_cast<parser::SpanInt>(v[2])};
    out.end = Span{static_cast<parser::SpanInt>(v[3]), static_cast<parser::SpanInt>(v[4]),
                   static_cast<parser::SpanInt>(v[5])};
    return true;
  }

  bool scalar(ScalarValue& out) {
    std::uint32_t kind = 0;
    if (!variant(4, kind)) return false;
    if (kind == 3) {
      bool flag = false;
      if (!boolean(flag)) return false;
      out = ScalarValue::boolean(flag);
      return true;
    }
    std::string_view v;
    if (!text_view(v)) return false;
    out = kind == 0 ? ScalarValue::identifier(v) : kind == 1 ? ScalarValue::string(v) : ScalarValue::number(v);
    return true;
  }

  // Blocks nest: a damaged or planted file must not recurse without bound. Every value counts
  // one level, as in the generic reader.
  bool value(AstValue& out) {
    // Tested before the increment, so with a limit of 3 and a start at 0, three nested values are
    // read and the fourth is refused.
    if (depth_ >= max_depth_) [[unlikely]]
      return fail(cs::DecodeError::too_deep(max_depth_));
    ++depth_;
    std::uint32_t kind = 0;
    // From here on failures are kept in `ok` instead of returning, so that every path reaches the
    // decrement below. Without it, values side by side would add up as if they were nested.
    bool ok = variant(2, kind);
    SpanRange span;
    if (ok && kind == 0) {
      ScalarValue scalar_value;
      ok = scalar(scalar_value) && range(span);
      if (ok) out = AstValue::scalar(std::move(scalar_value), span);
    } else if (ok) {
      std::vector<AstStatement> items;
      // The items come before the block's own span, matching write_value. This call leads back
      // here through `statement()`, which is the recursion the depth limit bounds.
      ok = statements(items) && range(span);
      if (ok) out = AstValue::block(std::move(items), span);
    }
    --depth_;
    return ok;
  }

  // Appends the statement read to `out`.
  bool statement(std::vector<AstStatement>& out) {
    std::uint32_t kind = 0;
    if (!variant(3, kind)) return false;
    std::string_view text;
    SpanRange key_span;
    AstValue v;
    SpanRange span;
    switch (kind) {
      case 0:
        // The short-circuit chain fixes the reading order: key, key range, value, range. The
        // statement is appended only when all four succeed, so a failure adds nothing to `out`.
        if (!text_view(text) || !range(key_span) || !value(v) || !range(span)) return false;
        out.push_back(AstStatement::assignment(text, key_span, std::move(v), span));
        return true;
      case 1:
        if (!value(v) || !range(span)) return false;
        out.push_back(AstStatement::item(std::move(v), span));
        return true;
      // Only tag 2 gets here, as `variant()` has already refused 3 and above.
      default:
        if (!text_view(text) || !range(span)) return false;
        out.push_back(AstStatement::comment(text, span));
        return true;
    }
  }

  bool diagnostic(ParseDiagnostic& out) {
    std::uint32_t code = 0;
    if (!variant(parser::kParseDiagnosticCodeCount, code)) return false;
    out.code = static_cast<parser::ParseDiagnosticCode>(code);
    if (!text(out.message) || !range(out.span)) return false;
    bool present = false;
    if (!option_tag(present)) return false;
    // The repair is created only when its tag is 1; otherwise the optional stays empty. `present`
    // is then reused for the tag of the isolation.
    if (present && !repair(out.repair.emplace())) return false;
    if (!option_tag(present)) return false;
    if (present && !isolation(out.isolation.emplace())) return false;
    return true;
  }

  // `begin_ <= p_ <= end_` holds throughout, because each read checks `remaining()` before it
  // moves `p_`.
  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::size_t depth_;
  std::size_t max_depth_;
  std::optional<cs::DecodeError> error_;
};

// Runs `read(tree_reader) -> bool` over the reader's remaining bytes and hands the outcome back
// to the generic reader: the bytes consumed, or the first failure.
template <typename ReadFn>
void read_with_tree_reader(BinaryReader& r, ReadFn&& read) {
  // A reader that has already failed is left alone, so its first error stands and `read` is not
  // run at all.
  if (!r.ok()) return;
  TreeReader t(r.rest(), r.depth(), r.max_depth());
  if (read(t))
    r.skip(t.consumed());
  else
    r.fail(std::move(t).error());
}

}  // namespace

template <typename Out>
void write_parsed_statements(Out& out, const parser::ParsedStatements& parsed) {
  // Statements before diagnostics; read_parsed_statements takes them in the same order.
  cs::write_sequence(out, parsed.statements, [](Out& o, const AstStatement& s) { write_statement(o, s); });
  cs::write_sequence(out, parsed.diagnostics, [](Out& o, const ParseDiagnostic& d) { write_diagnostic(o, d); });
}
// The template bodies are in this source file, so other translation units can link only against
// the instantiations named here. A new output type needs its own line for each write template.
template void write_parsed_statements<cs::BinarySizer>(cs::BinarySizer&, const parser::ParsedStatements&);
template void write_parsed_statements<cs::BinaryWriter>(cs::BinaryWriter&, const parser::ParsedStatements&);

template <typename Out>
void write_statements(Out& out, const std::vector<AstStatement>& statements) {
  cs::write_sequence(out, statements, [](Out& o, const AstStatement& s) { write_statement(o, s); });
}
template void write_statements<cs::BinarySizer>(cs::BinarySizer&, const std::vector<AstStatement>&);
template void write_statements<cs::BinaryWriter>(cs::BinaryWriter&, const std::vector<AstStatement>&);

// After a failure this returns the statements read up to that point, so callers must look at
// `r.ok()` before using the list.
std::vector<AstStatement> read_statements(BinaryReader& r) {
  std::vector<AstStatement> out;
  read_with_tree_reader(r, [&](TreeReader& t) { return t.statements(out); });
  return out;
}

template void write_value<cs::BinarySizer>(cs::BinarySizer&, const AstValue&);
template void write_value<cs::BinaryWriter>(cs::BinaryWriter&, const AstValue&);
template void write_statement<cs::BinarySizer>(cs::BinarySizer&, const AstStatement&);
template void write_statement<cs::BinaryWriter>(cs::BinaryWriter&, const AstStatement&);

AstValue read_value(BinaryReader& r) {
  AstValue out;
  read_with_tree_reader(r, [&](TreeReader& t) { return t.single_value(out); });
  return out;
}

AstStatement read_statement(BinaryReader& r) {
  std::vector<AstStatement> one;
  read_with_tree_reader(r, [&](TreeReader& t) { return t.single_statement(one); });
  // Nothing was read, but a statement has to be returned. This empty item only fills the place,
  // and `r.ok()` tells it apart from a stored one.
  if (one.empty()) return AstStatement::item(AstValue(), SpanRange{});
  return std::move(one.front());
}

template <typename Out>
void write_source_repair(Out& out, const doc::SourceRepair& repair) {
  write_repair_fields(out, repair);
}
template void write_source_repair<cs::BinarySizer>(cs::BinarySizer&, const doc::SourceRepair&);
template void write_source_repair<cs::BinaryWriter>(cs::BinaryWriter&, const doc::SourceRepair&);

doc::SourceRepair read_source_repair(BinaryReader& r) {
  doc::SourceRepair out;
  read_with_tree_reader(r, [&](TreeReader& t) { return t.repair(out); });
  return out;
}

template <typename Out>
void write_isolation(Out& out, const doc::Isolation& isolation) {
  write_isolation_fields(out, isolation);
}
template void write_isolation<cs::BinarySizer>(cs::BinarySizer&, const doc::Isolation&);
template void write_isolation<cs::BinaryWriter>(cs::BinaryWriter&, const doc::Isolation&);

doc::Isolation read_isolation(BinaryReader& r) {
  doc::Isolation out;
  read_with_tree_reader(r, [&](TreeReader& t) { return t.isolation(out); });
  return out;
}

parser::ParsedStatements read_parsed_statements(BinaryReader& r) {
  parser::ParsedStatements out;
  // One TreeReader serves both lists, so the diagnostics continue where the statements ended. If
  // the statements fail, the diagnostics are not tried.
  read_with_tree_reader(r, [&](TreeReader& t) { return t.statements(out.statements) && t.diagnostics(out.diagnostics); });
  return out;
}

cs::Bytes encode_parse_cache_entry(std::string_view version, std::string_view content_key,
                                   const parser::ParsedStatements& result) {
  // The generic parameter lets the same body run for either output type. Version and key go first
  // because decode_parse_cache_result judges an entry by them.
  return cs::encode_record([&](auto& out) {
    out.text(version);
    out.text(content_key);
    write_parsed_statements(out, result);
  });
}

cs::Bytes encode_parse_cache_entry(const ParseCacheEntry& entry) {
  return encode_parse_cache_entry(entry.version, entry.content_key, entry.result);
}

// Returns the stored version and key as they are, without comparing them. A lookup that expects
// particular ones uses decode_parse_cache_result.
std::expected<ParseCacheEntry, cs::DecodeError> decode_parse_cache_entry(cs::ByteView bytes) {
  return cs::decode_record<ParseCacheEntry>(bytes, [](BinaryReader& r) {
    ParseCacheEntry e;
    e.version = r.text();
    e.content_key = r.text();
    e.result = read_parsed_statements(r);
    return e;
  });
}

// Has three outcomes: an error for bytes that cannot be read, an empty optional for an entry of
// another version or key, and otherwise the parse result.
std::expected<std::optional<parser::ParsedStatements>, cs::DecodeError> decode_parse_cache_result(
    cs::ByteView bytes, std::string_view version, std::string_view key) {
  BinaryReader r(bytes);
  const std::string_view stored_version = r.text_view();
  const std::string_view stored_key = r.text_view();
  // Checked before the comparison, so that a damaged start is reported as an error and not taken
  // for an entry of another version.
  if (!r.ok()) return std::unexpected(*r.error());
  // Returns before the tree is touched, so a mismatch costs only the two texts, which are compared
  // as views.
  if (stored_version != version || stored_key != key) return std::optional<parser::ParsedStatements>();
  std::optional<parser::ParsedStatements> result = read_parsed_statements(r);
  // A failure inside the tree leaves a partial result behind; it is dropped here and the error
  // returned instead.
  if (!r.ok()) return std::unexpected(*r.error());
  return result;
}

}  // namespace kelm::game::eu4::script::parse_cache
