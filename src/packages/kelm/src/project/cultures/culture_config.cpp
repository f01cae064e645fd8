/*
 * Validates the culture renames and source repairs of a project configuration and gives renames a
 * fixed sort order. Validation walks the renames first and then the repairs, with one Checker for
 * both, so a source file must carry the same digest wherever it appears. It stops at the first
 * problem and returns it with a common prefix.
 */
#include "project/cultures/culture_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "project/repairs/entry_checks.h"
#include "project/repairs/source_repair.h"

namespace kelm::project::cultures {
namespace {

constexpr std::string_view kCultureDir = "common/cultures/";

// common/cultures/<name>.txt with a plain file name.
bool is_culture_file(std::string_view file) {
  if (!file.starts_with(kCultureDir)) return false;
  const std::string_view name = file.substr(kCultureDir.size());
  // More than 4 characters means there is a name before `.txt`. The refused characters include
  // both slashes, which rules out subdirectories.
  return name.size() > 4 && name.ends_with(".txt") && name.find_first_of("/\\:*?\"<>|") == std::string_view::npos;
}

// Only ASCII letters, digits and underscores pass, whatever the locale.
bool is_culture_identity(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The checks every entry shares, then the one digest per mod and file across all entries.
class Checker {
 public:
  std::expected<void, std::string> entry(std::string_view mod, std::string_view file, std::string_view sha256) {
    if (!repairs::is_contributor_identity(mod)) return fail("mod must be a nonempty contributor identity");
    if (!is_culture_file(file)) return fail("file must be a literal common/cultures/<filename>.txt path");
    if (!repairs::is_sha256_text(sha256)) return fail("sha256 must contain 64 lowercase hexadecimal digits");
    // emplace keeps the digest seen first. A later entry for the same mod and file passes only if
    // its digest is equal.
    const auto [it, inserted] = digests_.emplace(std::pair(std::string(mod), std::string(file)), std::string(sha256));
    if (!inserted && it->second != sha256) return fail(fmt::format("conflicting source SHA256 bindings for {}:{}", mod, file));
    return {};
  }

  static std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> digests_;
};

}  // namespace

std::expected<void, std::string> CultureConfig::validate() const {
  const auto prefixed = [](std::string message) {
    return std::unexpected(fmt::format("invalid culture configuration: {}", message));
  };
  // Must outlive both loops, since a rename and a repair of the same file are compared through it.
  Checker checker;
  // One mod may rename a culture once, even if the second entry names another file or the same
  // target.
  std::set<std::pair<std::string, std::string>> renamed;  // (mod, culture)
  // These two maps span all mods and keep the renames one to one. If one mod renames `x` to `y`,
  // another may do the same, but `x` to `z` fails on target_of and `w` to `y` fails on source_of.
  std::map<std::string, std::string> target_of;           // culture -> new name
  std::map<std::string, std::string> source_of;           // new name -> culture
  for (const CultureRenameEntry& r : renames) {
    if (auto ok = checker.entry(r.mod, r.file, r.sha256); !ok) return prefixed(std::move(ok).error());
    for (const std::string* id : {&r.from, &r.to})
      if (!is_culture_identity(*id)) return prefixed(fmt::format("invalid culture identity `{}`", *id));
    if (r.from == r.to) return prefixed("a culture rename must change its identity");
    if (!renamed.emplace(r.mod, r.from).second)
      return prefixed(fmt::format("duplicate or conflicting rename for {}:{}", r.mod, r.from));
    if (const auto [it, inserted] = target_of.emplace(r.from, r.to); !inserted && it->second != r.to)
      return prefixed(fmt::format("conflicting targets for culture `{}`", r.from));
    if (const auto [it, inserted] = source_of.emplace(r.to, r.from); !inserted && it->second != r.from)
      return prefixed(fmt::format("multiple cultures map to `{}`", r.to));
  }
  // Allows one repair entry per mod and file, so all edits to a file belong in that entry. A
  // rename in the same file does not count here.
  std::set<std::pair<std::string, std::string>> repaired;
  for (const CultureRepairEntry& r : repairs) {
    if (auto ok = checker.entry(r.mod, r.file, r.sha256); !ok) return prefixed(std::move(ok).error());
    if (!repaired.emplace(r.mod, r.file).second)
      return prefixed(fmt::format("duplicate repair entry for {}:{}", r.mod, r.file));
    if (auto ok = repairs::validate_edits(r.edits); !ok) return prefixed(std::move(ok).error());
  }
  return {};
}

// Compares every validated field, with mod and file first, so entries for one file sort together
// and the order does not depend on the input order.
bool rename_identity_before(const CultureRenameEntry& a, const CultureRenameEntry& b) {
  return std::tie(a.mod, a.file, a.from, a.to, a.sha256) < std::tie(b.mod, b.file, b.from, b.to, b.sha256);
}

}  // namespace kelm::project::cultures
