#include "kelm/model/analysis/finding.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "kelm/util/assert.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::model::analysis {
namespace {

template <typename T, typename Cmp>
std::weak_ordering compare_optional(const std::optional<T>& a, const std::optional<T>& b, Cmp cmp) {
  if (!a.has_value() || !b.has_value()) return a.has_value() <=> b.has_value();
  return cmp(*a, *b);
}

std::weak_ordering compare_bytes(const std::string& a, const std::string& b) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  const int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less
               : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

std::weak_ordering compare_numbers(std::uint64_t a, std::uint64_t b) { return a <=> b; }

// A root first, then ".", then "..", then named components; their order is kept apart from the
// bytes so that a name such as "-x" never sorts before ".".
int component_rank(const std::filesystem::path& component) {
  const std::string& text = component.native();
  if (!text.empty() && text.front() == '/') return 0;
  if (text == ".") return 1;
  if (text == "..") return 2;
  return 3;
}

// Component by component, so separators are never compared as characters; a path whose
// components begin the other's sorts first.
std::weak_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto x = a.begin();
  auto y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    if (auto c = component_rank(*x) <=> component_rank(*y); c != 0) return c;
    if (auto c = compare_bytes(x->native(), y->native()); c != 0) return c;
  }
  return (x != a.end()) <=> (y != b.end());
}

// IEEE 754 total order: flip the magnitude bits of negative values, then compare as signed.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The shortest decimal text that reads back as the same float, so 0.95f is written as 0.95 and
// not as the digits of its widened double value.
nlohmann::ordered_json confidence_json(const std::optional<float>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
  KELM_ASSERT(result.ec == std::errc{}, "a float always fits 32 characters");
  *result.ptr = '\0';
  return std::strtod(buffer, nullptr);
}


}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "Error";
    case Severity::Warning: return "Warning";
    case Severity::Info: return "Info";
  }
  KELM_ASSERT(false, "a severity is one of three variants");
}

std::string_view channel_name(FindingChannel channel) {
  switch (channel) {
    case FindingChannel::Strict: return "Strict";
    case FindingChannel::Advisory: return "Advisory";
  }
  KELM_ASSERT(false, "a finding channel is one of two variants");
}

std::weak_ordering compare_findings(const Finding& a, const Finding& b) {
  if (auto c = compare_optional(a.path, b.path, compare_bytes); c != 0) return c;
  if (auto c = compare_optional(a.line, b.line, compare_numbers); c != 0) return c;
  if (auto c = compare_optional(a.column, b.column, compare_numbers); c != 0) return c;
  if (auto c = compare_bytes(a.rule_id, b.rule_id); c != 0) return c;
  if (auto c = compare_optional(a.mod_id, b.mod_id, compare_bytes); c != 0) return c;
  if (auto c = compare_bytes(a.message, b.message); c != 0) return c;
  if (auto c = compare_optional(a.evidence, b.evidence, compare_bytes); c != 0) return c;
  if (auto c = compare_optional(a.source_file, b.source_file, compare_paths); c != 0) return c;
  if (auto c = static_cast<int>(a.severity) <=> static_cast<int>(b.severity); c != 0) return c;
  if (auto c = static_cast<int>(a.channel) <=> static_cast<int>(b.channel); c != 0) return c;
  return total_order_key(a.confidence.value_or(0.0F)) <=> total_order_key(b.confidence.value_or(0.0F));
}

void to_json(nlohmann::ordered_json& out, const Finding& finding) {
  // Refused before `out` holds anything: a json value under construction that a conversion
  // leaves by an exception is not released.
  if (finding.source_file && !util::is_valid_utf8(finding.source_file->native())) throw InvalidUtf8Path();
  out = nlohmann::ordered_json::object();
  out["rule_id"] = finding.rule_id;
  out["severity"] = severity_name(finding.severity);
  out["channel"] = channel_name(finding.channel);
  out["message"] = finding.message;
  out["mod_id"] = optional_text(finding.mod_id);
  out["path"] = optional_text(finding.path);
  if (finding.source_file) out["source_file"] = finding.source_file->native();
  out["evidence"] = optional_text(finding.evidence);
  out["line"] = optional_number(finding.line);
  out["column"] = optional_number(finding.column);
  out["confidence"] = confidence_json(finding.confidence);
}

}  // namespace kelm::model::analysis
