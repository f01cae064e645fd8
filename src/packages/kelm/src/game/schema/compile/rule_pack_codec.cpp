// Binary form of the compiled rule pack: fixed-width little-endian, fields in declaration order,
// u64 lengths and counts, one byte for options and bools, u32 variant indexes. Every detail is
// part of the format: packs are built into the program and kept in cache files.

#include "game/schema/compile/rule_pack.h"

#include <fmt/format.h>

#include <cstring>

namespace kelm::game::schema::compile {
namespace {

// Counts bytes in the first pass and writes them in the second, so the buffer is sized once.
template <bool kWrite>
class Out {
 public:
  // The null default serves the counting pass, which never touches dst_.
  explicit Out(std::uint8_t* dst = nullptr) : dst_(dst) {}
  std::size_t size() const { return n_; }

  // The other writers all end up here, so both passes advance n_ by the same amounts. The writing
  // pass has no bounds check of its own: the buffer must be as large as the counting pass
  // measured.
  void bytes(const void* p, std::size_t len) {
    if constexpr (kWrite) std::memcpy(dst_ + n_, p, len);
    n_ += len;
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u32(std::uint32_t v) {
    std::uint8_t b[4];
    // Shifting puts the low byte first whatever the byte order of the host: 0x0102 becomes 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, 4);
  }
  void u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, 8);
  }
  void boolean(bool v) { u8(v ? 1 : 0); }
  // The length is in bytes and no terminator follows, so "abc" takes 8 + 3 = 11 bytes.
  void text(const std::string& s) {
    u64(s.size());
    bytes(s.data(), s.size());
  }
  // An absent value costs a single 0 byte; a present one is a 1 byte followed by whatever f
  // writes.
  template <typename T, typename F>
  void opt(const std::optional<T>& v, F&& f) {
    boolean(v.has_value());
    if (v) f(*v);
  }
  // The count goes first so that the reader knows how many elements to expect; an empty vector is
  // eight zero bytes.
  template <typename T, typename F>
  void seq(const std::vector<T>& v, F&& f) {
    u64(v.size());
    for (const auto& e : v) f(e);
  }
  void texts(const std::vector<std::string>& v) {
    seq(v, [&](const std::string& s) { text(s); });
  }

 private:
  std::uint8_t* dst_;
  std::size_t n_ = 0;
};

// The order of the calls in these methods is the format itself. Nothing in the bytes names a
// field, so each method must stay in step with the Decoder method of the same name, or the fields
// after the difference are misread.
template <bool W>
struct Encoder {
  Out<W>& o;

  void directory(const SchemaDirectory& d) {
    o.u32(static_cast<std::uint32_t>(d.kind));
    // Only the Directory kind carries a text; for the other kind the index is the whole encoding.
    if (d.kind == SchemaDirectory::Kind::Directory) o.text(d.directory);
  }
  void filter(const CompiledTypeKeyFilter& f) {
    o.u32(static_cast<std::uint32_t>(f.kind));
    if (f.kind == CompiledTypeKeyFilter::Kind::Prefix) {
      o.text(f.prefix);
    } else {
      // Both remaining kinds share the key-list layout, and the index written above tells them
      // apart.
      o.texts(f.keys);
    }
  }
  void attributes(const CompiledFieldAttributes& a) {
    o.opt(a.push_scope, [&](const std::string& s) { o.text(s); });
    // This is a keyed container rather than a vector, so seq's layout is written by hand: the
    // count, then key and value in turn. The bytes follow the container's iteration order.
    o.u64(a.replace_scope.size());
    for (const auto& [k, v] : a.replace_scope) o.text(k), o.text(v);
    o.texts(a.scopes);
    // Options nest here. No cardinality is 1 byte, a minimum without a maximum is 1 + 4 + 1 = 6
    // bytes, and one with a maximum is 10.
    o.opt(a.cardinality, [&](const RuleCardinality& c) {
      o.u32(c.min);
      o.opt(c.max, [&](std::uint32_t m) { o.u32(m); });
    });
    o.opt(a.severity, [&](RuleSeverity s) { o.u32(static_cast<std::uint32_t>(s)); });
    o.opt(a.description, [&](const std::string& s) { o.text(s); });
    o.seq(a.options, [&](const auto& p) { o.text(p.first), o.text(p.second); });
  }
  // A block recurses through fields and field back into this method; the other kinds end the
  // recursion with one text.
  void value(const CompiledRuleValue& v) {
    o.u32(static_cast<std::uint32_t>(v.kind));
    if (v.kind == CompiledRuleValue::Kind::Block) {
      fields(v.fields);
    } else {
      o.text(v.text);
    }
  }
  void field(const CompiledRuleField& f) {
    o.text(f.key);
    value(f.value);
    attributes(f.attributes);
    o.seq(f.subtype_guards, [&](const SubtypeGuard& g) {
      // The negation is stored as a four-byte variant index, not as a bool byte, and the decoder
      // reads it back with variant(2).
      o.u32(g.negated ? 1 : 0);
      o.text(g.name);
    });
    o.u32(static_cast<std::uint32_t>(f.origin));
  }
  void fields(const std::vector<CompiledRuleField>& v) {
    o.seq(v, [&](const CompiledRuleField& f) { field(f); });
  }
  void category(const CompiledAliasCategory& c) {
    o.u32(static_cast<std::uint32_t>(c.kind));
    // The remaining categories are fully told by their index, so they write no text.
    if (c.kind == CompiledAliasCategory::Kind::Other) o.text(c.other);
  }
  // The value and the separate field list are both written whatever the value's kind is, so an
  // empty list still takes its eight count bytes.
  void alias(const CompiledAlias& a) {
    category(a.category);
    o.text(a.name);
    attributes(a.attributes);
    value(a.value);
    fields(a.fields);
    o.u32(static_cast<std::uint32_t>(a.origin));
  }
  void named(const NamedValues& n) {
    o.text(n.name);
    o.texts(n.values);
  }
  // Runs once per pass and must make the same calls in both, which holds because it depends only
  // on the pack.
  void pack(const CompiledRulePack& p) {
    o.text(p.format_version);
    o.opt(p.source_id, [&](const std::string& s) { o.text(s); });
    o.seq(p.roots, [&](const CompiledRoot& r) {
      o.text(r.name);
      o.opt(r.path, [&](const SchemaDirectory& d) { directory(d); });
      o.opt(r.path_file, [&](const std::string& s) { o.text(s); });
      o.opt(r.name_field, [&](const std::string& s) { o.text(s); });
      fields(r.localisation);
      o.opt(r.type_key_filter, [&](const CompiledTypeKeyFilter& f) { filter(f); });
      o.opt(r.push_scope, [&](const std::string& s) { o.text(s); });
      o.boolean(r.type_per_file);
      o.boolean(r.name_from_file);
      o.texts(r.skip_root_key);
      o.seq(r.subtypes, [&](const CompiledSubtype& s) {
        o.text(s.name);
        attributes(s.attributes);
        o.opt(s.type_key_filter, [&](const CompiledTypeKeyFilter& f) { filter(f); });
        fields(s.fields);
      });
      fields(r.fields);
      o.u32(static_cast<std::uint32_t>(r.origin));
    });
    // Aliases and declared modifiers have the same element layout; only their position in the pack
    // tells the two lists apart.
    o.seq(p.aliases, [&](const CompiledAlias& a) { alias(a); });
    o.seq(p.declared_modifiers, [&](const CompiledAlias& a) { alias(a); });
    o.seq(p.enums, [&](const NamedValues& n) { named(n); });
    o.seq(p.value_sets, [&](const NamedValues& n) { named(n); });
    o.seq(p.complex_enums, [&](const CompiledComplexEnum& e) {
      o.text(e.name);
      o.opt(e.path, [&](const SchemaDirectory& d) { directory(d); });
      o.opt(e.path_file, [&](const std::string& s) { o.text(s); });
      o.boolean(e.start_from_root);
      fields(e.structure);
    });
    o.seq(p.links, [&](const CompiledLink& l) {
      o.text(l.name);
      o.texts(l.input_scopes);
      o.opt(l.output_scope, [&](const std::string& s) { o.text(s); });
    });
    o.texts(p.scopes);
    o.seq(p.scope_definitions, [&](const CompiledScope& s) {
      o.text(s.name);
      o.texts(s.aliases);
      o.texts(s.is_subscope_of);
    });
  }
};

// Used only as an exception inside this codec: CompiledRulePack::decode catches it and turns the
// message into a CwtLoadError.
struct DecodeFailure {
  std::string message;
};

// Bounds-checked reader; every failure throws DecodeFailure, caught once at the top.
class In {
 public:
  // The bytes are borrowed and must outlive the reader; decoded texts are copied out of them.
  explicit In(std::span<const std::uint8_t> b) : b_(b) {}

  const std::uint8_t* take(std::size_t n) {
    // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could overflow
    // for a huge n. With 10 bytes and pos_ at 8, n = 2 passes and n = 3 throws.
    if (n > b_.size() - pos_) throw DecodeFailure{fmt::format("unexpected end of input at byte {} (needed {} more)", pos_, n)};
    const auto* p = b_.data() + pos_;
    pos_ += n;
    return p;
  }
  std::uint8_t u8() { return *take(1); }
  std::uint32_t u32() {
    const auto* p = take(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    const auto* p = take(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
  }
  // Accepts only 0 and 1, so a stray byte is reported where it stands instead of being read as
  // true. The offset is pos_ - 1 because u8 has already moved past it.
  bool flag(std::string_view what) {
    const auto v = u8();
    if (v > 1) throw DecodeFailure{fmt::format("invalid {} byte {} at byte {}", what, v, pos_ - 1)};
    return v == 1;
  }
  bool boolean() { return flag("bool"); }
  bool present() { return flag("option"); }
  // Checks the index before the caller casts it to an enum. The count given must match the number
  // of kinds the decoder accepts: with 3, the indexes 0 to 2 pass. Adding a kind means raising it
  // at the call.
  std::uint32_t variant(std::uint32_t count, std::string_view what) {
    const auto v = u32();
    if (v >= count) throw DecodeFailure{fmt::format("invalid variant index {} for {} at byte {}", v, what, pos_ - 4)};
    return v;
  }
  // The bound is applied before seq reserves room and before the value is narrowed to size_t. With
  // 100 bytes left, a count of 101 throws.
  std::size_t count() {
    const auto n = u64();
    // Every element takes at least one byte; a larger count cannot be honest.
    if (n > b_.size() - pos_) throw DecodeFailure{fmt::format("sequence length {} exceeds the input at byte {}", n, pos_ - 8)};
    return static_cast<std::size_t>(n);
  }
  std::string text() {
    const auto n = u64();
    // Compared as 64 bits before the cast, so a huge length cannot be narrowed into a small one
    // that would pass take.
    if (n > b_.size() - pos_) throw DecodeFailure{fmt::format("unexpected end of input at byte {} (text of {} bytes)", pos_, n)};
    const auto* p = take(static_cast<std::size_t>(n));
    std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (!valid_utf8(s)) throw DecodeFailure{fmt::format("text ending at byte {} is not valid UTF-8", pos_)};
    return s;
  }
  // f runs only when the option byte is 1, so an absent value consumes nothing more.
  template <typename F>
  auto opt(F&& f) -> std::optional<decltype(f())> {
    if (!present()) return std::nullopt;
    return f();
  }
  template <typename F>
  auto seq(F&& f) -> std::vector<decltype(f())> {
    const auto n = count();
    std::vector<decltype(f())> v;
    v.reserve(n);
    // Elements are read strictly in order, because each call of f moves the shared read position.
    for (std::size_t i = 0; i < n; ++i) v.push_back(f());
    return v;
  }
  std::vector<std::string> texts() {
    return seq([&] { return text(); });
  }

 private:
  // Walks one character at a time: the lead byte gives the length n and the first bits of cp, and
  // each continuation byte adds six more.
  static bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        ++i;
        continue;
      }
      std::size_t n;
      std::uint32_t cp;
      // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither
      // is accepted as a lead byte. Starting at C2 also means two-byte forms need no range check
      // later.
      if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
      else return false;
      // Tested before the continuation bytes are read, so a character cut off at the end fails
      // instead of reading past the text.
      if (i + n > s.size()) return false;
      for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
      }
      // Rejects what the lead byte alone cannot rule out. E0 80 80 gives 0, an overlong form; ED
      // A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, beyond the last code point.
      if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return false;
      i += n;
    }
    return true;
  }

  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Limits the recursion from fields through value back to fields, so that deeply nested input ends
// in an error rather than exhausting the stack.
constexpr int kMaxNesting = 512;

// Reads in the order Encoder writes. Reads are kept in separate statements where order matters,
// since each one moves the position in the shared reader.
struct Decoder {
  In& in;
  int depth = 0;

  SchemaDirectory directory() {
    SchemaDirectory d;
    d.kind = static_cast<SchemaDirectory::Kind>(in.variant(2, "SchemaDirectory"));
    if (d.kind == SchemaDirectory::Kind::Directory) d.directory = in.text();
    return d;
  }
  CompiledTypeKeyFilter filter() {
    CompiledTypeKeyFilter f;
    f.kind = static_cast<CompiledTypeKeyFilter::Kind>(in.variant(3, "CompiledTypeKeyFilter"));
    if (f.kind == CompiledTypeKeyFilter::Kind::Prefix) {
      f.prefix = in.text();
    } else {
      f.keys = in.texts();
    }
    return f;
  }
  CompiledFieldAttributes attributes() {
    CompiledFieldAttributes a;
    a.push_scope = in.opt([&] { return in.text(); });
    const auto n = in.count();
    for (std::size_t i = 0; i < n; ++i) {
      auto k = in.text();
      // The key is already in k because an assignment evaluates its right side first; reading both
      // in this one statement would take the value before the key. A repeated key keeps its last
      // value.
      a.replace_scope[std::move(k)] = in.text();
    }
    a.scopes = in.texts();
    a.cardinality = in.opt([&] {
      RuleCardinality c;
      c.min = in.u32();
      c.max = in.opt([&] { return in.u32(); });
      return c;
    });
    a.severity = in.opt([&] { return static_cast<RuleSeverity>(in.variant(3, "RuleSeverity")); });
    a.description = in.opt([&] { return in.text(); });
    a.options = in.seq([&] {
      // Read ahead of the pair, as the order in which constructor arguments are evaluated is
      // unspecified.
      auto k = in.text();
      return std::pair<std::string, std::string>(std::move(k), in.text());
    });
    return a;
  }
  RuleOrigin origin() { return static_cast<RuleOrigin>(in.variant(2, "RuleOrigin")); }
  CompiledRuleValue value() {
    CompiledRuleValue v;
    v.kind = static_cast<CompiledRuleValue::Kind>(in.variant(3, "CompiledRuleValue"));
    if (v.kind == CompiledRuleValue::Kind::Block) {
      v.fields = fields();
    } else {
      v.text = in.text();
    }
    return v;
  }
  std::vector<CompiledRuleField> fields() {
    // The outermost list is depth 1, so 512 nested lists are accepted and the 513th throws. Each
    // block value adds one level.
    if (++depth > kMaxNesting) throw DecodeFailure{"rule fields nest too deeply"};
    auto out = in.seq([&] {
      CompiledRuleField f;
      f.key = in.text();
      f.value = value();
      f.attributes = attributes();
      f.subtype_guards = in.seq([&] {
        SubtypeGuard g;
        g.negated = in.variant(2, "SubtypeGuard") == 1;
        g.name = in.text();
        return g;
      });
      f.origin = origin();
      return f;
    });
    // Skipped when an element throws, which does no harm because the failure ends the whole
    // decode. On normal return the depth is restored, so sibling lists do not add up.
    --depth;
    return out;
  }
  CompiledAlias alias() {
    CompiledAlias a;
    // The text of a category is read only for Other; for the rest it keeps its default.
    a.category.kind = static_cast<CompiledAliasCategory::Kind>(in.variant(5, "CompiledAliasCategory"));
    if (a.category.kind == CompiledAliasCategory::Kind::Other) a.category.other = in.text();
    a.name = in.text();
    a.attributes = attributes();
    a.value = value();
    a.fields = fields();
    a.origin = origin();
    return a;
  }
  NamedValues named() {
    NamedValues n;
    n.name = in.text();
    n.values = in.texts();
    return n;
  }
  // Assigns one member per statement to hold the reads to the order of Encoder::pack. The first
  // failure leaves by exception, so a partly filled pack is never returned.
  CompiledRulePack pack() {
    CompiledRulePack p;
    p.format_version = in.text();
    p.source_id = in.opt([&] { return in.text(); });
    p.roots = in.seq([&] {
      CompiledRoot r;
      r.name = in.text();
      r.path = in.opt([&] { return directory(); });
      r.path_file = in.opt([&] { return in.text(); });
      r.name_field = in.opt([&] { return in.text(); });
      r.localisation = fields();
      r.type_key_filter = in.opt([&] { return filter(); });
      r.push_scope = in.opt([&] { return in.text(); });
      r.type_per_file = in.boolean();
      r.name_from_file = in.boolean();
      r.skip_root_key = in.texts();
      r.subtypes = in.seq([&] {
        CompiledSubtype s;
        s.name = in.text();
        s.attributes = attributes();
        s.type_key_filter = in.opt([&] { return filter(); });
        s.fields = fields();
        return s;
      });
      r.fields = fields();
      r.origin = origin();
      return r;
    });
    p.aliases = in.seq([&] { return alias(); });
    p.declared_modifiers = in.seq([&] { return alias(); });
    p.enums = in.seq([&] { return named(); });
    p.value_sets = in.seq([&] { return named(); });
    p.complex_enums = in.seq([&] {
      CompiledComplexEnum e;
      e.name = in.text();
      e.path = in.opt([&] { return directory(); });
      e.path_file = in.opt([&] { return in.text(); });
      e.start_from_root = in.boolean();
      e.structure = fields();
      return e;
    });
    p.links = in.seq([&] {
      CompiledLink l;
      l.name = in.text();
      l.input_scopes = in.texts();
      l.output_scope = in.opt([&] { return in.text(); });
      return l;
    });
    p.scopes = in.texts();
    p.scope_definitions = in.seq([&] {
      CompiledScope s;
      s.name = in.text();
      s.aliases = in.texts();
      s.is_subscope_of = in.texts();
      return s;
    });
    return p;
  }
};

}  // namespace

// Runs the same encoder twice, first to measure and then to fill a buffer of exactly that size, so
// the vector never grows while being written.
std::expected<std::vector<std::uint8_t>, CwtLoadError> CompiledRulePack::encode() const {
  Out<false> counter;
  Encoder<false>{counter}.pack(*this);
  std::vector<std::uint8_t> bytes(counter.size());
  Out<true> writer(bytes.data());
  Encoder<true>{writer}.pack(*this);
  // Holds the two passes to the same length; a difference becomes a codec error instead of a
  // returned buffer.
  if (writer.size() != bytes.size()) return std::unexpected(CwtLoadError::codec("encoded size differs from the measured size"));
  return bytes;
}

// Reader failures and an unsupported version both come back as codec errors in the result.
std::expected<CompiledRulePack, CwtLoadError> CompiledRulePack::decode(std::span<const std::uint8_t> bytes) {
  In in(bytes);
  CompiledRulePack pack;
  try {
    pack = Decoder{in}.pack();
  } catch (const DecodeFailure& f) {
    return std::unexpected(CwtLoadError::codec(f.message));
  }
  // Compared once the whole pack has been read, so input with a different layout may already have
  // failed above with a reader message instead of this one.
  if (pack.format_version != kRulePackFormatVersion)
    return std::unexpected(CwtLoadError::codec(
        fmt::format("compiled pack format `{}` is not supported by `{}`", pack.format_version, kRulePackFormatVersion)));
  return pack;
}

}  // namespace kelm::game::schema::compile
