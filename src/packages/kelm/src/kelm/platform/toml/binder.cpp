/*
 * Turns TOML text into a toml++ tree and reads typed values, enumerations and records out of it,
 * reporting syntax and type faults as returned errors. `parse_document` keeps text and tree
 * together in a `Document`; `read_record` walks a node below its root and hands each recognised
 * value to the caller's callback, which may read a nested record the same way. When a read fails,
 * each enclosing level prepends its key or index, while the position set first, the innermost,
 * stays. Nodes and entries borrow from the tree, so the `Document` must outlive them. The typed
 * `Node` accessors rely on the caller having tested `kind()`.
 */
#include "kelm/platform/toml/binder.h"

#include <fmt/format.h>

#include <limits>
#include <toml++/toml.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::platform::toml {
namespace {

// The key a date-time shows under when a record is expected where a date-time stands.
constexpr std::string_view kDateTimeMarker = "$__toml_private_datetime";

// The pointer must have been stored as a `toml::node*`. Converting a derived pointer straight to
// void* would skip the base-class conversion that this cast relies on.
const ::toml::node& raw(const void* impl) { return *static_cast<const ::toml::node*>(impl); }

SourceRange to_range(const ::toml::source_region& region) {
  return {{region.begin.line, region.begin.column}, {region.end.line, region.end.column}};
}

Date to_date(const ::toml::date& d) { return {d.year, d.month, d.day}; }
Time to_time(const ::toml::time& t) { return {t.hour, t.minute, t.second, t.nanosecond}; }


// The search set holds `n` and `a` so that `inf` and `nan` stay as they are. A text such as `5`
// becomes `5.0`, which keeps a float distinguishable from an integer in messages.
std::string float_text(double v) {
  std::string out = fmt::format("{}", v);
  if (out.find_first_of(".eEna") == std::string::npos) out += ".0";
  return out;
}

// The kind names of the enumeration table form's "expected table, found {}".
std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::string: return "string";
    case NodeKind::integer: return "integer";
    case NodeKind::floating: return "float";
    case NodeKind::boolean: return "boolean";
    case NodeKind::date_time: return "datetime";
    case NodeKind::array: return "array";
    case NodeKind::table: return "table";
  }
  return "value";
}

// Each alias follows its own field's name, so an error lists the keys in declaration order.
std::vector<std::string_view> accepted_names(const RecordSpec& spec) {
  std::vector<std::string_view> names;
  for (const FieldSpec& field : spec.fields) {
    names.push_back(field.name);
    if (!field.alias.empty()) names.push_back(field.alias);
  }
  return names;
}

// Carries no position, because the two callers point at different things: the key of a table
// entry, or a whole date-time.
TomlError unknown_field(std::string_view key, const RecordSpec& spec) {
  const auto names = accepted_names(spec);
  return TomlError(fmt::format("unknown field `{}`, expected {}", key, expected_names(names)));
}

// `given` runs parallel to `spec.fields`. The first missing field in declaration order is
// reported, without a position; an enclosing record or list read then fills in the range of the
// value that holds this record.
Read<void> first_missing(const RecordSpec& spec, const std::vector<bool>& given) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].required && !given[i])
      return std::unexpected(TomlError(fmt::format("missing field `{}`", spec.fields[i].name)));
  }
  return {};
}

// The empty-alias test matters because TOML allows an empty quoted key, which would otherwise
// match the first field declared without an alias.
std::optional<std::size_t> field_of(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    if (f.name == key || (!f.alias.empty() && f.alias == key)) return i;
  }
  return std::nullopt;
}

Read<void> read_table_record(Node node, const RecordSpec& spec, const ReadField& read_field) {
  std::vector<bool> given(spec.fields.size(), false);
  for (const Entry& entry : node.entries()) {
    const auto field = field_of(spec, entry.key);
    if (!field) {
      if (spec.unknown_keys == UnknownKeys::ignore) continue;
      auto error = unknown_field(entry.key, spec);
      // Points at the key rather than the value, since the key is what is wrong.
      error.at(entry.key_range).within(std::string(entry.key));
      return std::unexpected(std::move(error));
    }
    // The parser already refuses a key written twice, so this catches a field given under both its
    // name and its alias. With name `id` and alias `key`, the entry `key` sorts second and gets
    // the error, which still names the field `id`.
    if (given[*field]) {
      return std::unexpected(
          error_at(entry.value, fmt::format("duplicate field `{}`", spec.fields[*field].name))
              .within(std::string(entry.key)));
    }
    given[*field] = true;
    if (auto read = read_field(*field, entry.value); !read) {
      // `at` does nothing if a deeper read already set a position, while `within` prepends. A
      // fault in `b` inside `a` first gains `b` here, then `a` one level up, giving `a.b`.
      read.error().at(entry.value.range()).within(std::string(entry.key));
      return read;
    }
  }
  // Runs after the loop, so a fault in a key that is present is reported ahead of a missing one.
  return first_missing(spec, given);
}

Read<void> read_array_record(Node node, const RecordSpec& spec, const ReadField& read_field,
                             std::size_t first_element) {
  // The sizes are unsigned, so an array shorter than `first_element` has to be clamped to 0
  // instead of wrapping to a huge count.
  const std::size_t given = node.size() > first_element ? node.size() - first_element : 0;
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (i >= given) {
      // The loop goes on past an absent optional field because a later field may still be
      // required.
      if (!spec.fields[i].required) continue;
      return std::unexpected(TomlError(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                   i, spec.name, spec.fields.size())));
    }
    const Node element = node.element(first_element + i);
    if (auto read = read_field(i, element); !read) {
      // The segment is the index in the array as written, not the field's index: with
      // `first_element` 1, field 0 is shown as `[1]`.
      read.error().at(element.range()).within("[" + std::to_string(first_element + i) + "]");
      return read;
    }
  }
  return {};
}

// TOML integers arrive as signed 64-bit, so the range is checked before narrowing. For u32,
// 4294967295 passes and 4294967296 is refused. An unsigned target tests `v >= 0` first, since a
// negative value cast to uint64 would turn into a large positive one. For u64 only negative values
// can fail.
template <typename T>
Read<T> read_integer(Node node, std::string_view type_name) {
  if (node.kind() != NodeKind::integer) return std::unexpected(invalid_type(node, type_name));
  const std::int64_t v = node.as_integer();
  const bool fits = std::is_signed_v<T>
                        ? v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                              v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
                        : v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
  if (!fits) {
    return std::unexpected(
        error_at(node, fmt::format("invalid value: integer `{}`, expected {}", v, type_name)));
  }
  return static_cast<T>(v);
}

}  // namespace

// ---- Node -------------------------------------------------------------------------------

NodeKind Node::kind() const {
  switch (raw(impl_).type()) {
    case ::toml::node_type::string: return NodeKind::string;
    case ::toml::node_type::integer: return NodeKind::integer;
    case ::toml::node_type::floating_point: return NodeKind::floating;
    case ::toml::node_type::boolean: return NodeKind::boolean;
    case ::toml::node_type::array: return NodeKind::array;
    case ::toml::node_type::table: return NodeKind::table;
    // Local dates, local times and date-times share this one kind; `as_date_time` tells them apart
    // by which parts it fills.
    default: return NodeKind::date_time;
  }
}

SourceRange Node::range() const { return to_range(raw(impl_).source()); }
// This and the next three accessors dereference the pointer that toml++ returns, which is null
// when the node is of another type, so `kind()` must match first. The string view points into the
// tree.
std::string_view Node::as_string() const { return raw(impl_).as_string()->get(); }
std::int64_t Node::as_integer() const { return raw(impl_).as_integer()->get(); }
double Node::as_floating() const { return raw(impl_).as_floating_point()->get(); }
bool Node::as_boolean() const { return raw(impl_).as_boolean()->get(); }

DateTime Node::as_date_time() const {
  const ::toml::node& n = raw(impl_);
  if (const auto* d = n.as_date()) return {to_date(d->get()), std::nullopt, std::nullopt};
  if (const auto* t = n.as_time()) return {std::nullopt, to_time(t->get()), std::nullopt};
  const ::toml::date_time& dt = n.as_date_time()->get();
  // An absent offset means a local date-time, whereas `Z` gives an offset that is present and 0.
  // `+02:00` becomes 120.
  std::optional<std::int16_t> offset;
  if (dt.offset) offset = dt.offset->minutes;
  return {to_date(dt.date), to_time(dt.time), offset};
}

// Scalars and date-times count as 0 instead of being an error.
std::size_t Node::size() const {
  const ::toml::node& n = raw(impl_);
  if (const auto* a = n.as_array()) return a->size();
  if (const auto* t = n.as_table()) return t->size();
  return 0;
}

// The node must be an array and `index` must be below `size()`.
Node Node::element(std::size_t index) const { return Node(raw(impl_).as_array()->get(index)); }

// The node must be a table. The keys are views into the tree, which is why readers copy them into
// strings before keeping them.
std::vector<Entry> Node::entries() const {
  std::vector<Entry> out;
  for (const auto& [key, value] : *raw(impl_).as_table())
    out.push_back({key.str(), to_range(key.source()), Node(&value)});
  return out;
}

// ---- Document ---------------------------------------------------------------------------

struct Document::Impl {
  ::toml::table table;
};

// The tree sits behind a pointer, so moving a `Document` leaves it at the same address and
// existing nodes stay valid.
Document::Document(std::unique_ptr<Impl> impl, std::shared_ptr<const std::string> source)
    : impl_(std::move(impl)), source_(std::move(source)) {}
// The moves and the destructor are defined here because `Impl` is an incomplete type in the
// header, and `unique_ptr` needs the full type to delete it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// The cast to the `toml::node` base has to happen before the pointer turns into void*, because
// `raw` casts back to exactly that type.
Node Document::root() const { return Node(static_cast<const ::toml::node*>(&impl_->table)); }

Read<Document> parse_document(std::string_view text) {
  // The text is copied into shared ownership so that both the document and an error can keep it
  // for showing the source line after the caller's buffer is gone.
  auto source = std::make_shared<const std::string>(text);
  try {
    auto impl = std::make_unique<Document::Impl>();
    impl->table = ::toml::parse(std::string_view(*source));
    return Document(std::move(impl), std::move(source));
  } catch (const ::toml::parse_error& e) {
    TomlError error{std::string(e.description())};
    // The position is copied out of the exception, and the error takes over the text because no
    // `Document` exists to hold it.
    error.at(to_range(e.source())).with_source(std::move(source));
    return std::unexpected(std::move(error));
  }
}

// ---- records ----------------------------------------------------------------------------

Read<void> read_record(Node node, const RecordSpec& spec, const ReadField& read_field,
                       std::size_t first_element) {
  // A date-time takes the table route without having entries: a record that refuses unknown keys
  // fails on the marker key, and one that ignores them fails only if it has a required field.
  switch (node.kind()) {
    case NodeKind::table: return read_table_record(node, spec, read_field);
    case NodeKind::array: return read_array_record(node, spec, read_field, first_element);
    case NodeKind::date_time:
      // A date-time reads as a table holding one marker key.
      if (spec.unknown_keys == UnknownKeys::refuse)
        return std::unexpected(unknown_field(kDateTimeMarker, spec).at(node.range()));
      return first_missing(spec, std::vector<bool>(spec.fields.size(), false));
    default:
      return std::unexpected(invalid_type(node, fmt::format("struct {}", spec.name)));
  }
}

// ---- values -----------------------------------------------------------------------------

Read<std::string> read_string(Node node) {
  if (node.kind() != NodeKind::string) return std::unexpected(invalid_type(node, "a string"));
  return std::string(node.as_string());
}

Read<bool> read_bool(Node node) {
  if (node.kind() != NodeKind::boolean) return std::unexpected(invalid_type(node, "a boolean"));
  return node.as_boolean();
}

Read<std::uint32_t> read_u32(Node node) { return read_integer<std::uint32_t>(node, "u32"); }
Read<std::int32_t> read_i32(Node node) { return read_integer<std::int32_t>(node, "i32"); }
Read<std::uint64_t> read_u64(Node node) { return read_integer<std::uint64_t>(node, "u64"); }
Read<std::int64_t> read_i64(Node node) { return read_integer<std::int64_t>(node, "i64"); }

// Copies the subtree recursively, so the result does not depend on the `Document`. Tables keep the
// order of `entries()`, not the order in the file.
Value read_any(Node node) {
  switch (node.kind()) {
    case NodeKind::string: return Value(std::string(node.as_string()));
    case NodeKind::integer: return Value(node.as_integer());
    case NodeKind::floating: return Value(node.as_floating());
    case NodeKind::boolean: return Value(node.as_boolean());
    case NodeKind::date_time: return Value(node.as_date_time());
    case NodeKind::array: {
      Array out;
      for (std::size_t i = 0; i < node.size(); ++i) out.push_back(read_any(node.element(i)));
      return Value(std::move(out));
    }
    case NodeKind::table: return Value(read_any_table(node));
  }
  return Value();
}

Table read_any_table(Node node) {
  Table out;
  for (const Entry& entry : node.entries()) out.emplace_back(std::string(entry.key), read_any(entry.value));
  return out;
}

// `"fast"` and `{ fast = {} }` give the same index. The word is checked before the value it holds,
// so an unknown word is reported even when its value is wrong too.
Read<std::size_t> read_enum(Node node, std::span<const std::string_view> words) {
  // Takes the range separately because the word may be a string value or a table key.
  const auto word_index = [&](std::string_view word, SourceRange range) -> Read<std::size_t> {
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i] == word) return i;
    TomlError error(fmt::format("unknown variant `{}`, expected {}", word, expected_names(words)));
    return std::unexpected(std::move(error.at(range)));
  };
  if (node.kind() == NodeKind::string) return word_index(node.as_string(), node.range());
  if (node.kind() != NodeKind::table) return std::unexpected(error_at(node, "wanted string or table"));
  const auto entries = node.entries();
  if (entries.empty()) return std::unexpected(error_at(node, "wanted exactly 1 element, found 0 elements"));
  if (entries.size() > 1)
    return std::unexpected(error_at(node, "wanted exactly 1 element, more than 1 element"));
  const Entry& entry = entries.front();
  const auto index = word_index(entry.key, entry.key_range);
  if (!index) return index;
  const Node value = entry.value;
  // Both container kinds are accepted only when empty; the last check then refuses everything that
  // is no container, naming the kind found.
  if (value.kind() == NodeKind::table && value.size() != 0)
    return std::unexpected(error_at(value, "expected empty table"));
  if (value.kind() == NodeKind::array && value.size() != 0)
    return std::unexpected(error_at(value, "expected empty array"));
  if (value.kind() != NodeKind::table && value.kind() != NodeKind::array)
    return std::unexpected(error_at(value, fmt::format("expected table, found {}", kind_name(value.kind()))));
  return index;
}

// ---- messages ---------------------------------------------------------------------------

std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// A date-time is called a map to match `read_record`, which treats it as a table with one marker
// key.
std::string describe_found(Node node) {
  switch (node.kind()) {
    case NodeKind::string: return "string " + util::debug_quoted(node.as_string());
    case NodeKind::integer: return fmt::format("integer `{}`", node.as_integer());
    case NodeKind::floating: return fmt::format("floating point `{}`", float_text(node.as_floating()));
    case NodeKind::boolean: return fmt::format("boolean `{}`", node.as_boolean());
    case NodeKind::array: return "sequence";
    case NodeKind::table:
    case NodeKind::date_time: return "map";
  }
  return "value";
}

TomlError invalid_type(Node node, std::string_view expected) {
  return error_at(node, fmt::format("invalid type: {}, expected {}", describe_found(node), expected));
}

// The new error has no range yet, so this position sticks, and later `at` calls by enclosing reads
// leave it alone.
TomlError error_at(Node node, std::string message) {
  TomlError error(std::move(message));
  error.at(node.range());
  return error;
}

}  // namespace kelm::platform::toml
