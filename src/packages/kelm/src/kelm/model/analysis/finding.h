#pragma once
// One problem found by a check, with its severity and channel. Checking fills these, the command
// handlers print and write them, the language server turns them into editor diagnostics.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelm::model::analysis {

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// Strict findings can fail a run; advisory ones are reported but never fail it.
enum class FindingChannel : std::uint8_t { Strict = 0, Advisory = 1 };

// Variant names, as written in JSON: "Error", "Warning", "Info"; "Strict", "Advisory".
std::string_view severity_name(Severity severity);
std::string_view channel_name(FindingChannel channel);

struct Finding {
  std::string rule_id;  // kebab-case code of the rule, e.g. "stale-vanilla-fallback"
  Severity severity = Severity::Error;
  FindingChannel channel = FindingChannel::Strict;
  std::string message;  // one line for people
  std::optional<std::string> mod_id;
  std::optional<std::string> path;  // game-relative path of the file concerned
  std::optional<std::filesystem::path> source_file;
  std::optional<std::string> evidence;  // machine-readable "name=value" pairs
  std::optional<std::uint64_t> line;    // from 1
  std::optional<std::uint64_t> column;  // from 1
  std::optional<float> confidence;

  friend bool operator==(const Finding&, const Finding&) = default;
};

// The report order of findings: path, line, column, rule_id, mod_id, message, evidence,
// source_file, severity, channel, confidence (absent optionals first, texts by bytes, the
// file-system path by components, confidence in IEEE total order with absent as 0.0).
std::weak_ordering compare_findings(const Finding& a, const Finding& b);

// Thrown by `to_json` for a source file whose path is not UTF-8: a JSON report must not name a
// file other than the one found.
struct InvalidUtf8Path : std::runtime_error {
  InvalidUtf8Path() : std::runtime_error("path contains invalid UTF-8 characters") {}
};

// JSON object with the keys in declaration order; "source_file" is omitted when absent, every
// other absent optional is null, and a non-finite confidence is null. Throws `InvalidUtf8Path`.
void to_json(nlohmann::ordered_json& out, const Finding& finding);

}  // namespace kelm::model::analysis
