// Reading a host plan from its JSON text: every record an object with exactly its keys, or an
// array of its values in key order.

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/plugin/deployment/host_plan.h"

namespace kelm::plugin::deployment {
namespace {

using nlohmann::json;

// Thrown inside the reader only; `from_json` turns it into its error.
struct PlanJsonError {
  std::string message;
};

// Being [[noreturn]], this lets functions that must return a value, such as enum_of, end in a call
// to it without a return statement.
[[noreturn]] void fail(std::string message) { throw PlanJsonError{std::move(message)}; }

// How the reader names a value it did not expect.
std::string described(const json& value) {
  // Strings and numbers go through dump(), so a string appears quoted and escaped in the message.
  // Arrays and objects are named by kind alone, without their content.
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

[[noreturn]] void wrong_type(const json& value, std::string_view expected) {
  fail(fmt::format("invalid type: {}, expected {}", described(value), expected));
}

// One record's values by field name, from either form.
class Record {
 public:
  // Keeps views and pointers into `value` instead of copies, so the JSON document must outlive the
  // Record. The order of `fields` is part of the format: in array form, [1, "active", null] read
  // as a StatusValue gives value 1, state "active" and a null reason. Inserting or reordering a
  // field changes what existing arrays mean.
  Record(const json& value, std::string_view name, std::initializer_list<std::string_view> fields)
      : fields_(fields) {
    const std::string record = fmt::format("struct {}", name);
    if (value.is_array()) {
      // An array cannot leave a field out: [1, "active"] for a StatusValue fails with "invalid
      // length 2, expected struct StatusValue with 3 elements". An unused optional field has to be
      // written as null.
      if (value.size() != fields_.size()) {
        fail(fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, fields_.size()));
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) values_.emplace_back(fields_[i], &value[i]);
      return;
    }
    if (!value.is_object()) wrong_type(value, record);
    for (const auto& [key, member] : value.items()) {
      // Unknown keys are refused here, before any field is read, so they are reported ahead of a
      // missing or mistyped field of the same record.
      if (std::ranges::find(fields_, key) == fields_.end()) fail(fmt::format("unknown field `{}`", key));
      values_.emplace_back(key, &member);
    }
  }

  // The field's value; none when absent.
  const json* find(std::string_view field) const {
    for (const auto& [name, value] : values_)
      if (name == field) return value;
    return nullptr;
  }
  const json& required(std::string_view field) const {
    const json* value = find(field);
    if (value == nullptr) fail(fmt::format("missing field `{}`", field));
    return *value;
  }
  // Absent or null.
  const json* optional(std::string_view field) const {
    // Folding null into absent is what lets the fixed-length array form express a missing optional
    // value.
    const json* value = find(field);
    return value == nullptr || value->is_null() ? nullptr : value;
  }

 private:
  std::vector<std::string_view> fields_;
  std::vector<std::pair<std::string_view, const json*>> values_;
};

std::string text(const json& value) {
  if (!value.is_string()) wrong_type(value, "a string");
  return value.get<std::string>();
}

// Range-checked conversion; `type` is only the name shown in messages. Floating point values are
// refused even when whole, so 1.0 is an invalid type rather than 1.
template <typename Int>
Int integer(const json& value, std::string_view type) {
  if (!value.is_number_integer()) wrong_type(value, type);
  // The JSON parser stores non-negative integers as unsigned, and they are compared in 64 unsigned
  // bits before narrowing. For an i32, 3000000000 exceeds 2147483647 and fails instead of wrapping
  // to a negative number.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      fail(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    }
    return static_cast<Int>(n);
  }
  const auto n = value.get<std::int64_t>();
  // For an unsigned Int the minimum is 0, so -1 fails on the first test. The `n > 0` guard keeps
  // negative numbers out of the unsigned comparison, where a valid i32 of -5 would turn into a
  // huge value and be refused.
  if (n < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
    fail(fmt::format("invalid value: integer `{}`, expected {}", n, type));
  }
  return static_cast<Int>(n);
}

// The position of a name in `names` becomes the enumerator's value, so callers must list names in
// the enum's declaration order: "poll" at index 1 becomes StatusMode::Poll. Matching is exact,
// including case.
template <typename Enum, std::size_t N>
Enum enum_of(const json& value, const std::array<std::string_view, N>& names) {
  const std::string name = text(value);
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<Enum>(i);
  std::string expected;
  // Joins the names as prose: two give "`sync` or `poll`", three give "`process_attach`, `entry`
  // or `deferred`".
  for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : i + 1 == N ? " or " : ", ", names[i]);
  fail(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

template <typename Read>
auto list(const json& value, Read read) {
  if (!value.is_array()) wrong_type(value, "a sequence");
  // The element type is whatever `read` returns; decltype does not evaluate the call, so `read`
  // never runs on the array itself. The first bad element throws, and an empty array gives an
  // empty vector.
  std::vector<decltype(read(value))> out;
  for (const json& element : value) out.push_back(read(element));
  return out;
}

StatusValue status_value(const json& value) {
  const Record record(value, "StatusValue", {"value", "state", "reason"});
  StatusValue out;
  out.value = integer<std::int32_t>(record.required("value"), "i32");
  out.state = text(record.required("state"));
  if (const json* reason = record.optional("reason")) out.reason = text(*reason);
  return out;
}

StatusRule status_rule(const json& value) {
  const Record record(value, "StatusRule", {"export", "mode", "timeout_ms", "pending", "values"});
  StatusRule out;
  out.export_name = text(record.required("export"));
  out.mode = enum_of<manifest::StatusMode>(record.required("mode"), std::array<std::string_view, 2>{"sync", "poll"});
  // Uses find rather than optional: a missing key keeps the default of 0, but an explicit null
  // reaches integer and fails as an invalid type. The same holds for "pending".
  if (const json* timeout = record.find("timeout_ms")) out.timeout_ms = integer<std::uint64_t>(*timeout, "u64");
  if (const json* pending = record.find("pending")) {
    out.pending = list(*pending, [](const json& v) { return integer<std::int32_t>(v, "i32"); });
  }
  out.values = list(record.required("values"), status_value);
  return out;
}

std::map<std::string, std::string> dirs(const json& value) {
  // The keys here are data, not a fixed set of fields, so there is no array form and every role
  // name is accepted; only the values must be strings.
  if (!value.is_object()) wrong_type(value, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [role, dir] : value.items()) out[role] = text(dir);
  return out;
}

HostPlugin host_plugin(const json& value) {
  const Record record(value, "HostPlugin",
                      {"id", "version", "kind", "phase", "path", "sha256", "config_json", "dirs", "status", "abi_major"});
  HostPlugin out;
  out.id = text(record.required("id"));
  out.version = text(record.required("version"));
  // "legacy" and "native" follow the order of manifest::Kind, and the phase names below follow
  // manifest::Phase. Reordering either enum without its list would silently swap meanings.
  out.kind = enum_of<manifest::Kind>(record.required("kind"), std::array<std::string_view, 2>{"legacy", "native"});
  out.phase = enum_of<manifest::Phase>(record.required("phase"),
                                       std::array<std::string_view, 3>{"process_attach", "entry", "deferred"});
  out.path = text(record.required("path"));
  out.sha256 = text(record.required("sha256"));
  // Stays as text: the JSON inside this string is not parsed here, so a mistake in it does not
  // fail the plan.
  out.config_json = text(record.required("config_json"));
  out.dirs = dirs(record.required("dirs"));
  if (const json* status = record.optional("status")) out.status = status_rule(*status);
  if (const json* abi = record.optional("abi_major")) out.abi_major = integer<std::uint32_t>(*abi, "u32");
  return out;
}

HostPlan host_plan(const json& value) {
  const Record record(value, "HostPlan", {"format", "run_id", "game_version", "events", "plugins"});
  HostPlan out;
  out.format = integer<std::uint32_t>(record.required("format"), "u32");
  out.run_id = text(record.required("run_id"));
  out.game_version = text(record.required("game_version"));
  out.events = text(record.required("events"));
  out.plugins = list(record.required("plugins"), host_plugin);
  return out;
}

}  // namespace

std::expected<HostPlan, std::string> HostPlan::from_json(std::string_view text) {
  // No key of a plan may be given twice, not even inside "dirs".
  auto document = game::eu4::base::data::parse_strict_json(text, [](auto, std::string_view) { return true; });
  if (!document) return std::unexpected(std::move(document).error());
  // `document` stays alive until the plan is built, which the records need because they point into
  // it. The first PlanJsonError ends the reading, so a caller gets either a whole plan or one
  // message.
  try {
    return host_plan(*document);
  } catch (const PlanJsonError& error) {
    return std::unexpected(error.message);
  }
}

}  // namespace kelm::plugin::deployment
