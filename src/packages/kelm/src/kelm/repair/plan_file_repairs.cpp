/*
 * Decides for each file which text changes can be made and whether the result is good enough to
 * write; nothing is written here. The bytes are hashed and decoded, a reviewed repair is applied
 * first, and the parser then runs on that edited text, so all later positions refer to it. The
 * parser's repairs and any unsafe fixes are applied in one pass, and the result is parsed again
 * before it is encoded. One planner gathers the outcome of all files: a file that cannot be
 * repaired is recorded with its reasons and planning goes on, while a returned error ends the
 * whole plan.
 */
#include "kelm/repair/plan_file_repairs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/transform/input/source_edits.h"
#include "kelm/model/document/source_repair_text.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/game/eu4/script/parser/text_fixes.h"

namespace kelm::repair {
namespace {

using game::eu4::script::parser::ParseDiagnostic;
using game::eu4::script::parser::RepairTextEdit;
using project::repairs::SourceRepairEntry;

std::string code_name(const ParseDiagnostic& d) {
  return std::string(game::eu4::script::parser::parse_diagnostic_code_name(d.code));
}

// The "has no trustworthy repair" reason of an isolated definition.
std::string untrusted_reason(const std::string& mod_id, const model::game_path::GamePathBuf& path,
                             std::string_view bytes, const ParseDiagnostic& d) {
  // The caller must have checked that d.isolation is set.
  const auto& isolation = *d.isolation;
  std::string reason = fmt::format("definition `{}` at {}-{} has no trustworthy repair", isolation.definition,
                                   d.span.start.line, isolation.end_line);
  if (isolation.proposals.empty()) return reason;
  reason += fmt::format("; repairs that could be meant: {}", fmt::join(describe_repairs(isolation.proposals), ", "));
  const auto& first = isolation.proposals.front();
  // The first proposal is only printed, as a ready-made entry for the user to add; it does not
  // change the planned text. It is built from the file's original bytes, not from the decoded
  // text.
  if (auto entry = project::repairs::proposed_repair_entry(mod_id, path.as_str(), bytes, first.edit, first.offset)) {
    reason += "; to apply the first after review, add to kelm.toml:\n";
    reason += project::repairs::repairs_toml(std::span(&*entry, 1));
  }
  return reason;
}

// Carries the settings and the growing plan from file to file. `reviewed` is a view, so the
// caller's entries must outlive the planner.
struct FilePlanner {
  std::span<const SourceRepairEntry> reviewed;
  bool unsafe_fixes = false;
  RepairPlan plan;

  void unrepaired(const std::string& mod_id, const model::game_path::GamePathBuf& path,
                  std::vector<std::string> reasons) {
    plan.unrepaired.push_back({mod_id, path, std::move(reasons)});
  }

  std::expected<void, RepairError> plan_file(const std::string& mod_id, const model::game_path::GamePathBuf& path,
                                             const std::filesystem::path& source);
};

std::expected<void, RepairError> FilePlanner::plan_file(const std::string& mod_id,
                                                        const model::game_path::GamePathBuf& path,
                                                        const std::filesystem::path& source) {
  auto read = platform::fs::read_file_text(source);
  if (!read) return std::unexpected(RepairError(read.error().display()));
  const std::string bytes = std::move(*read);
  const std::string sha256_before = platform::hash::sha256_hex(bytes);
  // The raw bytes are kept beside the text: hashes are taken over them, and they are needed again
  // when the repaired text is encoded.
  std::string text = game::eu4::text::decode_paradox_bytes(bytes).into_string();
  std::vector<std::string> notes;
  std::vector<std::string> reasons;
  std::vector<RepairTextEdit> extra_edits;

  const auto entry = std::find_if(reviewed.begin(), reviewed.end(), [&](const SourceRepairEntry& e) {
    return e.mod == mod_id && e.file == path.as_str();
  });
  if (entry != reviewed.end()) {
    // The offsets of a reviewed edit fit only the bytes it was reviewed on. When the hash differs
    // the file is left whole, and the parser's own repairs are not tried either.
    if (entry->sha256 != sha256_before) {
      unrepaired(mod_id, path,
                 {fmt::format("the reviewed repair in kelm.toml is stale: it was reviewed for SHA256 {}, the file "
                              "now has {}",
                              entry->sha256, sha256_before)});
      return {};
    }
    auto edited = merge::transform::input::apply_source_edits(text, entry->edits);
    if (!edited) return std::unexpected(RepairError(edited.error()));
    text = std::move(*edited);
    notes.push_back(fmt::format("reviewed repair from kelm.toml ({} edit(s))", entry->edits.size()));
  }

  const auto [file, diagnostics] = game::eu4::script::parse_cache::parse_clausewitz_for_path(path.as_str(), text);
  if (entry != reviewed.end()) {
    const auto touched = merge::transform::input::overlapping_repairs(file.statements, entry->edits);
    const bool error_left = std::any_of(diagnostics.begin(), diagnostics.end(), [&](const ParseDiagnostic& d) {
      return std::any_of(touched.begin(), touched.end(),
                         [&](const auto& r) { return d.span.start.line >= r.first && d.span.start.line <= r.last; });
    });
    if (error_left) {
      unrepaired(mod_id, path, {"the reviewed repair in kelm.toml leaves an error in the definitions it changes"});
      return {};
    }
  }

  for (const ParseDiagnostic& d : diagnostics) {
    if (d.isolation) {
      // Without unsafe_fixes an isolated definition always ends up as a reason. With it, the edit
      // is held back in extra_edits until the ordinary repairs have been located in the same text.
      auto fix = unsafe_fixes ? isolation_fix(text, d) : std::nullopt;
      if (fix) {
        extra_edits.push_back(std::move(fix->first));
        notes.push_back(fmt::format("{}:{} [{}] {} (unsafe: definition `{}` could not be read with confidence)",
                                    d.span.start.line, d.span.start.column, code_name(d), fix->second,
                                    d.isolation->definition));
      } else {
        reasons.push_back(untrusted_reason(mod_id, path, bytes, d));
      }
    } else if (!d.repair) {
      // A diagnostic with neither isolation nor repair can only be reported. Those with a repair
      // get their note further down, once their edits have been found in the text.
      reasons.push_back(fmt::format("{}:{} [{}] {}", d.span.start.line, d.span.start.column, code_name(d), d.message));
    }
  }

  auto edits = game::eu4::script::parser::repair_text_edits(text, diagnostics);
  if (!edits) return std::unexpected(RepairError(fmt::format("{}: a repair is not where the text has it", path.as_str())));
  for (const ParseDiagnostic& d : diagnostics) {
    if (d.repair) {
      notes.push_back(fmt::format("{}:{} [{}] {}", d.span.start.line, d.span.start.column, code_name(d),
                                  model::document::description(*d.repair)));
    }
  }

  // Each change adds a note, so no notes means the text is unchanged. A file with neither notes
  // nor reasons appears in neither list of the plan.
  if (notes.empty()) {
    if (!reasons.empty()) unrepaired(mod_id, path, std::move(reasons));
    return {};
  }
  edits->insert(edits->end(), extra_edits.begin(), extra_edits.end());
  // Both kinds of edit hold positions in the same unedited text, so they must be applied together;
  // applying one set first would shift the places of the other.
  auto repaired = apply_repair_edits(text, std::move(*edits));
  if (!repaired) {
    unrepaired(mod_id, path, {"its repairs overlap; fix it by hand"});
    return {};
  }
  text = std::move(*repaired);

  const auto [fixed_file, after] = game::eu4::script::parse_cache::parse_clausewitz_for_path(path.as_str(), text);
  const bool repairs_left = std::any_of(after.begin(), after.end(), [](const ParseDiagnostic& d) { return d.repair.has_value(); });
  // Each reason stands for one diagnostic that was knowingly left, so the second parse may not
  // find more than that. With three diagnostics of which two were repaired, one may remain; two
  // would mean that the fixes caused or exposed another. A diagnostic that still offers a repair
  // rejects the file whatever the count.
  if (after.size() > reasons.size() || repairs_left) {
    std::vector<std::string> left;
    for (const ParseDiagnostic& d : after) {
      left.push_back(fmt::format("after the fixes, {}:{}: {}", d.span.start.line, d.span.start.column, d.message));
    }
    unrepaired(mod_id, path, std::move(left));
    return {};
  }
  // Text that decoded well may still not be writable in the file's encoding after the edits, and
  // then the file is left as it is.
  auto encoded = game::eu4::text::reencode_paradox_bytes(bytes, text);
  if (!encoded) {
    unrepaired(mod_id, path, {"its repairs cannot be written back in its encoding"});
    return {};
  }
  std::string sha256_after = platform::hash::sha256_hex(*encoded);
  plan.files.push_back(FileRepair{mod_id, path, source, std::move(notes), sha256_before, std::move(sha256_after), bytes,
                                  std::move(*encoded)});
  // A partly repaired file is in both lists: its new bytes in `files`, and what is still wrong
  // with it in `unrepaired`.
  if (!reasons.empty()) unrepaired(mod_id, path, std::move(reasons));
  return {};
}

}  // namespace

std::expected<RepairPlan, RepairError> plan_file_repairs(std::span<const SourceRepairEntry> reviewed,
                                                         const PlannedFiles& files, bool unsafe_fixes) {
  FilePlanner planner{reviewed, unsafe_fixes, {}};
  for (const auto& [key, source] : files) {
    // The map's order makes the order of the plan repeatable. The first error discards what was
    // planned so far.
    if (auto planned = planner.plan_file(key.first, key.second, source); !planned) {
      return std::unexpected(planned.error());
    }
  }
  return std::move(planner.plan);
}

}  // namespace kelm::repair
