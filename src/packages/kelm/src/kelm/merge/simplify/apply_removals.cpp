/*
 * Removes chosen definitions from script files and reports the positions it could not use. Each
 * file is parsed, its statements are filtered through a `Matcher` that remembers which positions
 * it met, and the rest is written back or, if nothing is left, the file is deleted. Files are
 * changed one after another in place, so an error return leaves the earlier ones already changed;
 * the caller should work on a copy.
 */
#include "kelm/merge/simplify/apply_removals.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

DefinitionPosition position_of(const game::eu4::script::parser::Span& span) { return {span.line, span.column}; }

// Matches statements against the wanted positions and notes which positions it found.
class Matcher {
 public:
  explicit Matcher(const std::set<DefinitionPosition>& wanted) : wanted_(wanted) {}

  bool take(const AstStatement& statement) {
    if (!statement.is_assignment()) return false;
    // A position may name the key or the start of the value. Both are checked without
    // short-circuiting, so when both are wanted neither ends up among the missed ones.
    bool hit = note(position_of(statement.key_span().start));
    hit |= note(position_of(statement.value().span().start));
    return hit;
  }

  // A dropped statement takes the definitions among its children with it.
  void take_children(const AstStatement& statement) {
    // The result is ignored because the children go with their parent anyway; the call only marks
    // their positions as found, so they are not reported as left in the file.
    for (const auto& child : statement.value().items()) take(child);
  }

  std::set<DefinitionPosition> missed() const {
    std::set<DefinitionPosition> out;
    for (const auto& p : wanted_)
      if (!found_.contains(p)) out.insert(p);
    return out;
  }

 private:
  bool note(DefinitionPosition at) {
    if (!wanted_.contains(at)) return false;
    found_.insert(at);
    return true;
  }

  // Held by reference: the set must outlive the matcher.
  const std::set<DefinitionPosition>& wanted_;
  std::set<DefinitionPosition> found_;
};

// The statements left after the removal; `changed` tells whether anything went.
std::vector<AstStatement> remaining_statements(const std::vector<AstStatement>& statements, Matcher& matcher,
                                               bool& changed) {
  std::vector<AstStatement> kept;
  kept.reserve(statements.size());
  for (const auto& statement : statements) {
    if (matcher.take(statement)) {
      matcher.take_children(statement);
      changed = true;
      continue;
    }
    // Only blocks have children to look through. The search stops at that level, so a position
    // nested deeper is not found and ends up in `missed`.
    if (!statement.is_assignment() || !statement.value().is_block()) {
      kept.push_back(statement);
      continue;
    }
    std::vector<AstStatement> children;
    bool dropped = false;
    for (const auto& child : statement.value().items()) {
      if (matcher.take(child))
        dropped = true;
      else
        children.push_back(child);
    }
    if (!dropped) {
      kept.push_back(statement);
      continue;
    }
    changed = true;
    // The block is rebuilt with its old key and spans. It stays even when its last child went, so
    // a file with an emptied `country_decisions` is rewritten, not deleted.
    kept.push_back(AstStatement::assignment(statement.key(), statement.key_span(),
                                            AstValue::block(std::move(children), statement.value().span()),
                                            statement.span()));
  }
  return kept;
}

// The emitted text in the encoding the file had; a file the writer cannot keep in its own
// encoding (UTF-16) gets the encoding of a new game file.
std::string encoded_like(std::string_view original, std::string_view text) {
  if (auto same = game::eu4::text::reencode_paradox_bytes(original, text)) return std::move(*same);
  return game::eu4::text::encode_paradox_text(text).into_string();
}

}  // namespace

std::expected<AppliedRemovals, std::string> apply_simplify_removals(std::string_view target_mod_id,
                                                                    const fs::path& output_dir,
                                                                    const SimplifyRemovals& removals) {
  AppliedRemovals applied;
  for (const auto& [path, positions] : removals) {
    const fs::path file = output_dir / path;
    std::error_code ec;
    // `symlink_status` does not follow links, so a link, a directory or a missing file is left
    // alone and all its positions are handed back.
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) {
      applied.not_applied[path] = positions;
      continue;
    }
    auto parsed = game::eu4::script::parse_script_file(target_mod_id, output_dir, path);
    if (!parsed.parse_issues.empty()) {
      applied.warnings.push_back(fmt::format("simplify: {} has parse issues; left unchanged", path));
      applied.not_applied[path] = positions;
      continue;
    }
    Matcher matcher(positions);
    bool changed = false;
    auto remaining = remaining_statements(parsed.ast.statements, matcher, changed);
    // Recorded before the early exit below, so a file where nothing matched still reports its
    // positions.
    if (auto missed = matcher.missed(); !missed.empty()) applied.not_applied[path] = std::move(missed);
    // Without a removal the file keeps its exact bytes instead of being emitted anew.
    if (!changed) continue;
    if (remaining.empty()) {
      fs::remove(file, ec);
      if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", file.native(), ec.message()));
      ++applied.removed_files;
      continue;
    }
    // The old bytes are needed to pick the encoding, so they are read before the write replaces
    // them.
    auto original = platform::fs::read_file_text(file);
    if (!original) return std::unexpected(original.error().display());
    const std::string text = game::eu4::script::emit::emit_statements(remaining);
    auto written = platform::fs::write_atomically(file, std::string_view(encoded_like(*original, text)));
    if (!written) return std::unexpected(written.error().display());
  }
  return applied;
}

}  // namespace kelm::merge::simplify
