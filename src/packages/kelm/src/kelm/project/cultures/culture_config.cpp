/*
 * Checks the culture decisions of a project and condenses them into a hash that identifies them.
 * `validate` goes through renames, repairs and parameter decisions in that order and stops at the
 * first problem, with one `Checker` carrying the file digests from the renames over to the
 * repairs. `identity` sorts copies of the three lists, writes them as JSON text by hand and hashes
 * that text. It does not validate, so callers who need a meaningful identity should have validated
 * first. `rename_identity_before` fixes the order of renames in the hashed text.
 */
#include "kelm/project/cultures/culture_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "kelm/model/game_path/game_path.h"
#include "kelm/project/repairs/entry_checks.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/util/assert.h"
#include "kelm/util/json_string.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::project::cultures {
namespace {

constexpr std::string_view kCultureDir = "common/cultures/";

// U+0000-U+001F, U+007F, and U+0080-U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Compared as unsigned: where char is signed, the bytes of non-ASCII letters would be negative
    // and pass for control characters.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // C2 85 is U+0085 and is caught; C2 A0 is outside the range, and C3 85 is an ordinary letter.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// common/cultures/<name>.txt with a plain file name, as written.
bool is_culture_file(std::string_view file) {
  if (!file.starts_with(kCultureDir)) return false;
  const std::string_view name = file.substr(kCultureDir.size());
  // More than four characters means that `.txt` alone is refused while `a.txt` passes. Barring
  // separators keeps the file directly in the folder, and white space at the edges is refused
  // rather than trimmed, because the path is used as written.
  return name.size() > 4 && name.ends_with(".txt") && name.find_first_of("/\\:*?\"<>|") == std::string_view::npos &&
         !has_control_character(name) && util::trim_unicode_white_space(name).size() == name.size();
}

bool is_culture_identity(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A key the game reads as a scripted effect's or trigger's name: one word, no script syntax.
bool is_callable_name(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    // The comparison with a space covers the control characters below it too. The unsigned cast
    // lets bytes from 0x80 up through, so names outside ASCII are accepted.
    return static_cast<unsigned char>(c) <= ' ' || c == '=' || c == '{' || c == '}' || c == '"' || c == '#' || c == '$';
  });
}

// The first problem of one parameter decision; `seen` holds the calls decided before it.
std::expected<void, std::string> check_parameter_decision(
    const CultureParameterDecision& d, std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>>& seen) {
  const auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
  if (!repairs::is_contributor_identity(d.mod)) return fail("parameter decision: mod must be a nonempty contributor identity");
  if (!model::game_path::validate(d.file))
    return fail(fmt::format("parameter decision: file `{}` must be the game path of the file that holds the call", d.file));
  if (!is_callable_name(d.callee))
    return fail(fmt::format("parameter decision: callee `{}` must be the name of a scripted effect or trigger", d.callee));
  // A parameter's name takes the same letters, digits and underscores as a culture's.
  if (!is_culture_identity(d.parameter))
    return fail(fmt::format("parameter decision: invalid parameter name `{}`", d.parameter));
  if (!is_culture_identity(d.value)) return fail(fmt::format("parameter decision: invalid culture identity `{}`", d.value));
  // `follow_rename` is not part of the key: two decisions that differ in nothing else are
  // duplicates. The insertion happens here, so a decision that failed an earlier check is not
  // recorded.
  if (!seen.emplace(d.mod, d.file, d.callee, d.parameter, d.value).second)
    return fail(fmt::format("duplicate parameter decision for `{} = {}` of `{}` in {}:{}", d.parameter, d.value, d.callee,
                            d.mod, d.file));
  return {};
}

// The checks every entry shares, then the one digest per mod and file across all entries.
class Checker {
 public:
  // Covers what renames and repairs have in common. Parameter decisions carry no digest and are
  // checked by `check_parameter_decision` instead.
  std::expected<void, std::string> entry(std::string_view mod, std::string_view file, std::string_view sha256) {
    if (!repairs::is_contributor_identity(mod)) return fail("mod must be a nonempty contributor identity");
    if (!is_culture_file(file)) return fail("file must be a literal common/cultures/<filename>.txt path");
    if (!repairs::is_sha256_text(sha256)) return fail("sha256 must contain 64 lowercase hexadecimal digits");
    // The first entry for a mod and file fixes the digest, and later ones must repeat it. A rename
    // and a repair of the same file thus have to be based on the same content.
    const auto [it, inserted] = digests_.emplace(std::pair(std::string(mod), std::string(file)), std::string(sha256));
    if (!inserted && it->second != sha256) return fail(fmt::format("conflicting source SHA256 bindings for {}:{}", mod, file));
    return {};
  }

  static std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

 private:
  // (mod, file) -> the digest first given for it. It lives as long as the checker, so one checker
  // has to serve both lists.
  std::map<std::pair<std::string, std::string>, std::string> digests_;
};

}  // namespace

std::expected<void, std::string> CultureConfig::validate() const {
  // Puts the same opening on the messages from the helpers and from the checks below.
  const auto prefixed = [](std::string message) {
    return std::unexpected(fmt::format("invalid culture configuration: {}", message));
  };
  Checker checker;
  std::set<std::pair<std::string, std::string>> renamed;  // (mod, culture)
  std::map<std::string, std::string> target_of;           // culture -> new name
  std::map<std::string, std::string> source_of;           // new name -> culture
  // Together the two maps keep the renames one to one across mods. If mod A renames `roman` to
  // `latin`, mod B may do the same, but B may not rename `roman` to `greek`, nor `persian` to
  // `latin`.
  for (const CultureRenameEntry& r : renames) {
    if (auto ok = checker.entry(r.mod, r.file, r.sha256); !ok) return prefixed(std::move(ok).error());
    for (const std::string* id : {&r.from, &r.to})
      if (!is_culture_identity(*id)) return prefixed(fmt::format("invalid culture identity `{}`", *id));
    if (r.from == r.to) return prefixed("a culture rename must change its identity");
    // Within one mod a culture is renamed once; a repeat is refused even when its target is the
    // same or it names another file.
    if (!renamed.emplace(r.mod, r.from).second)
      return prefixed(fmt::format("duplicate or conflicting rename for {}:{}", r.mod, r.from));
    if (const auto [it, inserted] = target_of.emplace(r.from, r.to); !inserted && it->second != r.to)
      return prefixed(fmt::format("conflicting targets for culture `{}`", r.from));
    if (const auto [it, inserted] = source_of.emplace(r.to, r.from); !inserted && it->second != r.from)
      return prefixed(fmt::format("multiple cultures map to `{}`", r.to));
  }
  std::set<std::pair<std::string, std::string>> repaired;
  for (const CultureRepairEntry& r : repairs) {
    if (auto ok = checker.entry(r.mod, r.file, r.sha256); !ok) return prefixed(std::move(ok).error());
    // One repair entry per mod and file, so the edits of a file stand in a single list and are
    // validated together.
    if (!repaired.emplace(r.mod, r.file).second)
      return prefixed(fmt::format("duplicate repair entry for {}:{}", r.mod, r.file));
    if (auto ok = repairs::validate_edits(r.edits); !ok) return prefixed(std::move(ok).error());
  }
  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>> decided;
  for (const CultureParameterDecision& d : parameters)
    if (auto ok = check_parameter_decision(d, decided); !ok) return prefixed(std::move(ok).error());
  return {};
}

// Sorting copies makes the result independent of the order in which a valid configuration lists
// its entries, and leaves the configuration itself untouched.
std::string CultureConfig::identity() const {
  std::vector<CultureRenameEntry> sorted_renames = renames;
  std::ranges::sort(sorted_renames, rename_identity_before);
  std::vector<CultureRepairEntry> sorted_repairs = repairs;
  // The edits are not part of the sort key. Entries with equal keys keep their given order, though
  // `validate` refuses two repairs of one file anyway.
  std::ranges::stable_sort(sorted_repairs, [](const CultureRepairEntry& a, const CultureRepairEntry& b) {
    return std::tie(a.mod, a.file, a.sha256) < std::tie(b.mod, b.file, b.sha256);
  });
  // The text is what gets hashed, so key order, commas and the absence of spaces are fixed: a
  // change to them changes existing identities. An empty configuration gives
  // `{"renames":[],"repairs":[]}`.
  std::string json = "{\"renames\":[";
  // Writes one key and its value without a comma; the caller places those. The keys are plain
  // literals and go in unescaped, the values through the JSON string writer.
  const auto field = [&json](std::string_view key, std::string_view value) {
    json += fmt::format("\"{}\":", key);
    util::append_json_string(json, value);
  };
  for (std::size_t i = 0; i < sorted_renames.size(); ++i) {
    const CultureRenameEntry& r = sorted_renames[i];
    json += i > 0 ? ",{" : "{";
    field("from", r.from);
    json += ',';
    field("to", r.to);
    json += ',';
    field("mod", r.mod);
    json += ',';
    field("file", r.file);
    json += ',';
    field("sha256", r.sha256);
    json += '}';
  }
  json += "],\"repairs\":[";
  for (std::size_t i = 0; i < sorted_repairs.size(); ++i) {
    const CultureRepairEntry& r = sorted_repairs[i];
    json += i > 0 ? ",{" : "{";
    field("mod", r.mod);
    json += ',';
    field("file", r.file);
    json += ',';
    field("sha256", r.sha256);
    json += ",\"edits\":[";
    // Edits are ordered by range, so listing the same edits in another order does not change the
    // identity.
    const auto edits = transform::sorted_by_range(r.edits);
    for (std::size_t j = 0; j < edits.size(); ++j) {
      // The doubled brace is fmt's escape for a literal one. Offsets are written as bare numbers,
      // unlike the two texts after them.
      json += fmt::format("{}{{\"start\":{},\"end\":{},", j > 0 ? "," : "", edits[j].start, edits[j].end);
      field("expected", edits[j].expected);
      json += ',';
      field("replacement", edits[j].replacement);
      json += '}';
    }
    json += "]}";
  }
  json += ']';
  // Left out when empty, so that a project without parameter decisions keeps its identity.
  if (!parameters.empty()) {
    std::vector<CultureParameterDecision> sorted = parameters;
    // Compares the six fields that are written out, so entries that tie produce the same text and
    // their order does not matter.
    std::ranges::sort(sorted, [](const CultureParameterDecision& a, const CultureParameterDecision& b) {
      return std::tie(a.mod, a.file, a.callee, a.parameter, a.value, a.follow_rename) <
             std::tie(b.mod, b.file, b.callee, b.parameter, b.value, b.follow_rename);
    });
    json += ",\"parameters\":[";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      json += i > 0 ? ",{" : "{";
      field("mod", sorted[i].mod);
      json += ',';
      field("file", sorted[i].file);
      json += ',';
      field("callee", sorted[i].callee);
      json += ',';
      field("parameter", sorted[i].parameter);
      json += ',';
      field("value", sorted[i].value);
      // The first braces take the value and the doubled one closes the object.
      json += fmt::format(",\"follow_rename\":{}}}", sorted[i].follow_rename);
    }
    json += ']';
  }
  json += '}';
  // The project file's texts are UTF-8, so the JSON text is too.
  KELM_ASSERT(util::is_valid_utf8(json), "culture decisions serialize");
  return platform::hash::blake3_hex(json);
}

bool rename_identity_before(const CultureRenameEntry& a, const CultureRenameEntry& b) {
  // Covers the five fields `identity` writes for a rename. Changing the order of comparison would
  // change the identity of configurations with several renames.
  return std::tie(a.mod, a.file, a.from, a.to, a.sha256) < std::tie(b.mod, b.file, b.from, b.to, b.sha256);
}

}  // namespace kelm::project::cultures
