/*
 * Gathers the diagnostics of one text from several sources into a single list.
 * document_diagnostics first compares the text with what the snapshot's build read: a match brings
 * the stored findings, otherwise the buffer's references may be checked afresh. The parser,
 * annotation and schema passes then append to the same list, which is filtered while the workspace
 * is incomplete and sorted last. game_file_diagnostics sends a game file read from disk through
 * the same steps and keeps the result in the snapshot.
 */
#include "kelm_lsp/diagnostics/document_diagnostics.h"

#include "kelm_lsp/annotations/annotation_diagnostics.h"
#include "kelm/check/held_back_findings.h"
#include "kelm_lsp/diagnostics/buffer_references.h"
#include "kelm_lsp/localisation/localisation_document.h"

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/script_syntax.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <algorithm>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace parser = kelm::game::eu4::script::parser;
using kelm::model::game_path::GamePathBuf;

// Whether the snapshot's build read exactly `text` at `path`.
bool snapshot_read(const std::filesystem::path& path, std::string_view text, const WorkspaceSnapshot* snapshot) {
  if (!snapshot) return false;
  // A path the build did not read has no digest and counts as not read. An unsaved edit changes
  // the hash, which keeps stored findings off text they were not computed for.
  const auto digest = snapshot->text_digests.find(path);
  return digest != snapshot->text_digests.end() && kelm::platform::hash::blake3_hex(text) == digest->second;
}

// The workspace findings of the file, while the text is the one the snapshot's build read.
std::vector<Diagnostic> snapshot_findings(const std::filesystem::path& path, const WorkspaceSnapshot& snapshot) {
  const auto findings = snapshot.finding_diagnostics.find(path);
  if (findings == snapshot.finding_diagnostics.end()) return {};
  return findings->second;
}

// Needs a non-null `inputs.schema`, which append_text_diagnostics checks before calling. Without a
// snapshot the schema still runs, with no workspace to consult, but the localisation pass is
// skipped for want of data to compare with.
void append_schema_findings(std::vector<Diagnostic>& out, const GamePathBuf& game_path, std::string_view text,
                            const DiagnosticInputs& inputs) {
  const WorkspaceSnapshot* snapshot = inputs.snapshot;
  for (const auto& finding :
       inputs.schema->diagnostics(game_path, text, snapshot ? &snapshot->schema_workspace : nullptr))
    out.push_back(editor_diagnostic(finding, text, inputs.encoding));
  const auto* localisation = snapshot ? snapshot->localisation() : nullptr;
  if (!localisation) return;
  for (const auto& finding : inputs.schema->localisation_diagnostics(game_path, text, *localisation))
    out.push_back(editor_diagnostic(finding, text, inputs.encoding));
}

std::vector<Diagnostic> compute_game_file_diagnostics(const GamePathBuf& game_path, const DiagnosticInputs& inputs) {
  for (std::size_t i = 0; i < inputs.targets.size(); ++i) {
    const ScanTarget& target = inputs.targets[i];
    if (target.role != TargetRole::Game) continue;
    std::filesystem::path joined = target.path;
    // Joins the path part by part: `common/ideas/a.txt` appends `common`, `ideas`, then `a.txt`,
    // where no slash is left and `rest` becomes empty to end the loop.
    for (std::string_view rest = game_path.as_str(); !rest.empty();) {
      const std::size_t slash = rest.find('/');
      joined /= rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    std::error_code ec;
    // A file under a nested target belongs to that deeper one, so this target is passed over. The
    // error code keeps a file system failure from throwing; it reads as no file.
    if (deepest_scan_target(inputs.targets, joined) != target || !std::filesystem::is_regular_file(joined, ec)) continue;
    const auto parsed =
        kelm::game::eu4::script::parse_script_file(scan_target_label(target, i), target.path, game_path.as_str());
    return document_diagnostics(joined, parsed.source, inputs);
  }
  return {};
}

// Whether a value-type finding is about a value written like a country tag ("value `WMC` for
// `exists` ..."): a tag the workspace does not know reads as a value of another type.
bool names_tag(std::string_view message) {
  constexpr std::string_view kOpen = "value `";
  // The opening is 7 characters, so a three-character value fills 7 to 9 and the closing backtick
  // must be at 10; the size check makes that index valid. `WMCA` has a letter there and fails.
  if (!message.starts_with(kOpen) || message.size() < kOpen.size() + 4 || message[kOpen.size() + 3] != '`') return false;
  const std::string_view value = message.substr(kOpen.size(), 3);
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // The first character must be a capital letter, so `A01` passes while `100` and `yes` do not.
  return upper(value[0]) && std::ranges::all_of(value, [&](char c) { return upper(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

bool workspace_may_answer(const Diagnostic& diagnostic) {
  if (!diagnostic.code) return false;
  // Unknown keys and enum values, and scopes, which a tag or a scripted scope it defines changes.
  static constexpr std::string_view kSchemaCodes[] = {"V001", "V003", "V007"};
  if (std::ranges::find(kSchemaCodes, *diagnostic.code) != std::end(kSchemaCodes)) return true;
  if (*diagnostic.code == "V005") return names_tag(diagnostic.message);
  return kelm::check::missing_dependency_may_cause(*diagnostic.code);
}

void drop_workspace_answerable(std::vector<Diagnostic>& diagnostics) {
  std::erase_if(diagnostics, workspace_may_answer);
}

std::vector<Diagnostic> document_diagnostics(const std::filesystem::path& path, std::string_view text,
                                             const DiagnosticInputs& inputs) {
  const bool indexed_text = snapshot_read(path, text, inputs.snapshot);
  std::vector<Diagnostic> out = indexed_text ? snapshot_findings(path, *inputs.snapshot) : std::vector<Diagnostic>{};
  std::optional<GamePathBuf> game_path;
  if (const auto target = deepest_scan_target(inputs.targets, path)) {
    // A path that does not convert leaves `game_path` empty: the reference and schema checks are
    // then skipped and the syntax comes from the physical path.
    auto converted = GamePathBuf::from_physical(target->path, path);
    if (converted) game_path = std::move(*converted);
    else out.push_back(unportable_path_diagnostic(converted.error().display()));
  }
  if (!indexed_text && game_path && !is_localisation_document(path))
    append_buffer_references(out, path, *game_path, text, inputs);
  append_text_diagnostics(out, path, game_path ? &*game_path : nullptr, text, inputs);
  // Comes after the sources have appended, since stored and fresh findings alike may rest on
  // definitions not known yet.
  if (inputs.workspace_incomplete) drop_workspace_answerable(out);
  sort_and_deduplicate(out);
  return out;
}

DocumentParse parse_document(const std::filesystem::path& path, const GamePathBuf* game_path, std::string_view text) {
  if (game_path) {
    // This parse returns statements and diagnostics but not the syntax, so that is asked for
    // separately from the same game path.
    auto [file, diagnostics] = kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(game_path->as_str(), text);
    return {{std::move(file.statements), std::move(diagnostics)},
            parser::script_syntax_for_path_text(game_path->as_str()) == parser::ScriptSyntax::Clausewitz};
  }
  const parser::ScriptSyntax syntax = parser::script_syntax_for_physical_path(path);
  return {parser::parse_clausewitz_statements(syntax, text), syntax == parser::ScriptSyntax::Clausewitz};
}

void append_text_diagnostics(std::vector<Diagnostic>& out, const std::filesystem::path& path,
                             const GamePathBuf* game_path, std::string_view text, const DiagnosticInputs& inputs) {
  if (is_localisation_document(path)) append_localisation_syntax_diagnostics(out, text, inputs.encoding);
  const DocumentParse document = parse_document(path, game_path, text);
  for (const auto& problem : document.parsed.diagnostics)
    out.push_back(parse_diagnostic(problem, text, inputs.encoding));
  // Extraction parses as Clausewitz and, meeting a problem, reports only that problem, which is
  // not published. So a Clausewitz document with problems has nothing to add, and a clean one
  // hands over the statements extraction would parse itself.
  if (!document.clausewitz)
    append_annotation_diagnostics(out, text, nullptr, inputs.encoding);
  else if (document.parsed.diagnostics.empty())
    append_annotation_diagnostics(out, text, &document.parsed.statements, inputs.encoding);
  if (inputs.schema && game_path) append_schema_findings(out, *game_path, text, inputs);
}

std::vector<Diagnostic> game_file_diagnostics(const GamePathBuf& path, const DiagnosticInputs& inputs) {
  // Without a snapshot there is nowhere to keep the result, and each call computes it again.
  if (!inputs.snapshot) return compute_game_file_diagnostics(path, inputs);
  if (auto cached = inputs.snapshot->game_file_diagnostics.find(path)) return std::move(*cached);
  // Computed without the lock: two tasks may both compute, and the later store wins.
  std::vector<Diagnostic> computed = compute_game_file_diagnostics(path, inputs);
  // An empty list is stored too, so a path without a game copy need not be searched for again.
  inputs.snapshot->game_file_diagnostics.store(path, computed);
  return computed;
}

}  // namespace kelm_lsp
