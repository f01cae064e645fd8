/*
 * Loads the files that reviewed decisions name, compares them with the recorded digests, applies
 * the text edits and installs the results as overrides in the inventory. load_reviewed_inputs
 * works in two passes: the first goes through the inputs, reads a (mod, file) pair once and
 * gathers the edits of different inputs for it into one list; the second runs repair_file on the
 * pairs that have a repair. install_reviewed_overrides runs only on a complete result, so a
 * failure while loading leaves no override behind.
 */
#include "kelm/merge/transform/input/reviewed_inputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kelm/game/eu4/script/parse_cache/cached_parse.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/input/source_edits.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::merge::transform::input {
namespace {

using error::MergeError;
using error::MergeErrorSubject;
using kelm::input::resolve::InputInventory;
using project::transform::SourceEdit;

using FileKey = std::pair<std::string, std::string>;  // (mod, file as written)

// `sha256` is computed from `bytes`, so the digest compared with the review describes exactly the
// content that the edits are later applied to. `record` is a copy and does not depend on the
// inventory staying unchanged.
struct LoadedSource {
  model::game_path::GamePathBuf game_path;
  kelm::input::resolve::InventoryContributor record;
  std::filesystem::path location;
  std::vector<std::uint8_t> bytes;
  std::string sha256;
};

MergeError at_game_path(const model::game_path::GamePathBuf& path, std::string message) {
  return MergeError::validation(MergeErrorSubject::game(std::string(path.as_str())), std::move(message));
}

// The result points into the inventory and is valid only while its documents stay unmodified. It
// is null when the path is unknown or when the mod has no file of its own there.
const kelm::input::resolve::InventoryContributor* enabled_record(const InputInventory& inventory,
                                                                 std::string_view game_path, std::string_view mod) {
  const auto it = inventory.documents.find(std::string(game_path));
  if (it == inventory.documents.end()) return nullptr;
  for (const auto& record : it->second) {
    // The synthesised merge base of a file the game lacks is no file of the mod's own.
    if (record.contributor == mod && !record.is_base_game && !record.is_merge_base) return &record;
  }
  return nullptr;
}

// The checks run in this order: the name is a game path, the mod is an enabled contributor of it,
// the file can be read, and the inventory can deliver its verified AST. A failure of the first
// check has no game path to report, so its error names the raw `mod:file` text instead.
std::expected<LoadedSource, MergeError> load_source(const InputInventory& inventory, const ReviewedInputs& input,
                                                    const std::string& mod, const std::string& file) {
  auto game_path = model::game_path::GamePathBuf::parse(file);
  if (!game_path) {
    return std::unexpected(MergeError::validation(
        MergeErrorSubject::named(fmt::format("{}:{}", mod, file)),
        fmt::format("reviewed {} source is not a game path: {}", input.policy, game_path.error().display())));
  }
  const auto* record = enabled_record(inventory, game_path->as_str(), mod);
  if (record == nullptr) {
    return std::unexpected(
        at_game_path(*game_path, fmt::format("reviewed {} source `{}:{}` is not an enabled input", input.policy, mod, file)));
  }
  const kelm::input::inventory::ContributorFile contributor = kelm::input::resolve::contributor_file(*record);
  auto bytes = platform::fs::read_file(contributor.location);
  if (!bytes) {
    return std::unexpected(at_game_path(*game_path, fmt::format("cannot read reviewed source: {}", bytes.error().display())));
  }
  std::string sha256 = platform::hash::sha256_hex(*bytes);
  // The tree is not kept. Only whether the inventory can produce it matters here, and its error
  // text becomes the message.
  if (auto tree = inventory.semantic_snapshot_inputs.verified_ast(contributor); !tree) {
    return std::unexpected(at_game_path(*game_path, tree.error()));
  }
  return LoadedSource{std::move(*game_path), *record, contributor.location, std::move(*bytes), std::move(sha256)};
}

std::string debug_issues(const std::vector<model::semantic::ParseIssue>& issues) {
  std::string out = "[";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const auto& issue = issues[i];
    out += fmt::format("{}ParseIssue {{ path: \"{}\", line: {}, column: {}, message: \"{}\", repaired: {}, isolated: {} }}",
                       i == 0 ? "" : ", ", std::string_view(issue.path), issue.line, issue.column, issue.message,
                       issue.repair.has_value(), issue.isolation.has_value());
  }
  return out + "]";
}

bool in_touched_lines(std::uint64_t line, const std::vector<TouchedLines>& ranges) {
  return std::ranges::any_of(ranges, [&](const TouchedLines& r) {
    return line >= r.first && (r.inclusive_end ? line <= r.last : line < r.last);
  });
}

// The text with the parser's automatic fixes applied, from the last edit to the first.
std::expected<std::string, MergeError> with_automatic_repairs(const LoadedSource& source, const std::string& text) {
  // The diagnostics must come from a parse of exactly this text, because the edits built from them
  // are offsets into it.
  const auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(source.game_path.as_str(), text);
  auto edits = game::eu4::script::parser::repair_text_edits(text, parsed.second);
  if (!edits) {
    return std::unexpected(at_game_path(source.game_path, "its automatic repairs cannot be placed in the reviewed text"));
  }
  // Going from the highest start down keeps the remaining offsets valid. With edits at 5 and 20, a
  // change of length at 20 moves nothing before it, whereas starting at 5 would shift the other
  // one.
  std::ranges::stable_sort(*edits, [](const auto& a, const auto& b) { return a.start > b.start; });
  std::string fixed = text;
  for (const auto& edit : *edits) fixed.replace(edit.start, edit.length, edit.replacement);
  return fixed;
}

// The raw bytes are decoded first, and they serve again at the end as the model for encoding the
// result. The parse that is returned belongs to the text before the automatic fixes, while
// `final_bytes` holds the text after them. `referring_inputs` are indexes into `inputs` and
// include inputs that only list the file as a source, so their checks run on the repaired file
// too.
std::expected<ReplacementDocument, MergeError> repair_file(const LoadedSource& source,
                                                           const std::vector<SourceEdit>& edits,
                                                           const std::set<std::size_t>& referring_inputs,
                                                           std::span<const ReviewedInputs> inputs) {
  const std::string_view raw(reinterpret_cast<const char*>(source.bytes.data()), source.bytes.size());
  const std::string decoded = game::eu4::text::decode_paradox_bytes(raw).into_string();
  // The edits of all inputs go through one call, because their offsets refer to the reviewed text
  // and not to the outcome of another edit.
  auto repaired = apply_source_edits(decoded, edits);
  if (!repaired) return std::unexpected(at_game_path(source.game_path, repaired.error()));
  const std::span<const std::uint8_t> repaired_bytes(reinterpret_cast<const std::uint8_t*>(repaired->data()),
                                                     repaired->size());
  auto cached = game::eu4::script::parse_cache::parse_clausewitz_bytes_cached(source.game_path.as_str(), repaired_bytes);
  const bool hit = cached.cache_hit;
  auto parsed = game::eu4::script::ParsedScriptFile::make(
      source.record.contributor, source.location, {std::move(cached.file), std::move(cached.diagnostics)}, hit, *repaired);
  const std::vector<TouchedLines> touched = overlapping_repairs(parsed.ast.statements, edits);
  for (const std::size_t index : referring_inputs) {
    const ReviewedInputs& input = inputs[index];
    const bool broken = std::ranges::any_of(parsed.parse_issues, [&](const model::semantic::ParseIssue& issue) {
      return !issue.repair || in_touched_lines(issue.line, touched);
    });
    if (broken) {
      return std::unexpected(at_game_path(
          source.game_path, fmt::format("{} repair still has parse errors: {}", input.policy, debug_issues(parsed.parse_issues))));
    }
    // A policy without a check leaves the function empty, and calling an empty std::function would
    // throw.
    if (input.validate) {
      if (auto refused = input.validate(source.game_path, parsed.ast)) {
        return std::unexpected(at_game_path(source.game_path, std::move(*refused)));
      }
    }
  }
  // The fixes come after the checks above, which therefore judge the reviewed edits on their own
  // and not a text that the parser has already patched.
  auto fixed = with_automatic_repairs(source, *repaired);
  if (!fixed) return std::unexpected(fixed.error());
  auto encoded = game::eu4::text::reencode_paradox_bytes(raw, *fixed);
  if (!encoded) {
    return std::unexpected(at_game_path(source.game_path, "the repaired file cannot be written back in its own encoding"));
  }
  return ReplacementDocument{std::move(parsed), std::vector<std::uint8_t>(encoded->begin(), encoded->end())};
}

}  // namespace

// `sources` stays empty because each repair carries its own digest.
ReviewedInputs syntax_repair_inputs(std::span<const project::repairs::SourceRepairEntry> repairs) {
  ReviewedInputs input;
  input.policy = "syntax";
  for (const auto& entry : repairs) input.repairs.push_back({entry.mod, entry.file, entry.sha256, entry.edits});
  return input;
}

// The three maps share one key. `loaded` and `referring` cover the files that any input names,
// `edits` only those with a repair entry, and `referring` holds positions in `inputs`.
std::expected<LoadedReviewedInputs, MergeError> load_reviewed_inputs(const InputInventory& inventory,
                                                                     std::span<const ReviewedInputs> inputs) {
  std::map<FileKey, LoadedSource> loaded;
  std::map<FileKey, std::set<std::size_t>> referring;
  std::map<FileKey, std::vector<SourceEdit>> edits;
  LoadedReviewedInputs result;
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const ReviewedInputs& input = inputs[index];
    ReviewedInputReport report;
    // Each input's digest is compared with the one loaded copy, so two inputs that recorded
    // different digests for a file cannot both pass.
    const auto visit = [&](const std::string& mod, const std::string& file,
                           const std::string& sha256) -> std::expected<void, MergeError> {
      FileKey key{mod, file};
      auto it = loaded.find(key);
      if (it == loaded.end()) {
        auto source = load_source(inventory, input, mod, file);
        if (!source) return std::unexpected(source.error());
        it = loaded.emplace(key, std::move(*source)).first;
      }
      const LoadedSource& source = it->second;
      if (sha256 != source.sha256) {
        return std::unexpected(at_game_path(source.game_path,
                                            fmt::format("stale {} decision for `{}:{}`: expected SHA256 {}, observed {}",
                                                        input.policy, mod, file, sha256, source.sha256)));
      }
      // The binding holds the digest of the file on disk, not of the repaired text, so that a
      // later read of the same path can be compared with it.
      report.bindings.insert_or_assign(source.location, source.sha256);
      referring[key].insert(index);
      return {};
    };
    for (const auto& source : input.sources) {
      if (auto ok = visit(source.mod, source.file, source.sha256); !ok) return std::unexpected(ok.error());
    }
    for (const auto& repair : input.repairs) {
      if (auto ok = visit(repair.mod, repair.file, repair.sha256); !ok) return std::unexpected(ok.error());
    }
    for (const auto& repair : input.repairs) {
      // The entry is created even when a repair lists no edits, so such a file is still parsed,
      // checked and replaced.
      auto& list = edits[{repair.mod, repair.file}];
      for (const auto& edit : repair.edits) {
        // An edit that two policies both recorded must be kept once. Kept twice, it would share
        // its start with its twin, and apply_source_edits would refuse the pair as overlapping.
        if (std::ranges::find(list, edit) == list.end()) list.push_back(edit);
      }
      report.lines.push_back(fmt::format("accepted {} repair: {}:{} SHA256 {} ({} edits)", input.policy, repair.mod,
                                         repair.file, repair.sha256, repair.edits.size()));
    }
    // An input that names no file still gets a report, which keeps report i matched to input i.
    result.reports.push_back(std::move(report));
  }
  for (const auto& [key, list] : edits) {
    // Neither lookup can miss, because `visit` filled both maps for a repair before its edits were
    // listed.
    auto document = repair_file(loaded.at(key), list, referring.at(key), inputs);
    if (!document) return std::unexpected(document.error());
    result.documents.push_back(std::move(*document));
  }
  return result;
}

std::vector<ReviewedInputReport> install_reviewed_overrides(LoadedReviewedInputs loaded, InputInventory& inventory) {
  for (auto& document : loaded.documents) {
    // The copy has to be made before the call, which moves `document.file` away.
    std::string source = document.file.source;
    inventory.semantic_snapshot_inputs.insert_override(std::move(document.file), std::move(source),
                                                       std::move(document.final_bytes));
  }
  return std::move(loaded.reports);
}

std::expected<std::vector<ReviewedInputReport>, MergeError> apply_reviewed_inputs(InputInventory& inventory,
                                                                                  std::span<const ReviewedInputs> inputs) {
  return timing::timed_stage("apply_reviewed_inputs",
                             [&]() -> std::expected<std::vector<ReviewedInputReport>, MergeError> {
                               auto loaded = load_reviewed_inputs(inventory, inputs);
                               if (!loaded) return std::unexpected(loaded.error());
                               return install_reviewed_overrides(std::move(*loaded), inventory);
                             });
}

}  // namespace kelm::merge::transform::input
