/*
 * Makes a new workspace snapshot out of the previous one when a few files have been saved, without
 * reading the other files again. Each saved path is first parsed and its digest compared, which
 * ends in nothing to do, a demand for a full build, or an entry in the list of saved files that
 * the later steps share. For those entries the old records leave a copy of the index, the new ones
 * join it, and the findings are put together from kept and recomputed ones. Diagnostics come last,
 * since they are made from the finished index and findings. The previous snapshot is never
 * changed.
 */
#include "kelm_lsp/workspace/workspace_update.h"

#include "kelm/game/eu4/analysis/localisation_rules.h"
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/analysis/scope_type_rules.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/util/ascii.h"
#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm_lsp/workspace/answered_records.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp {
namespace {

namespace fs = std::filesystem;
namespace analysis = kelm::game::eu4::analysis;
using kelm::game::eu4::editor::schema::EditorSchema;
using kelm::game::eu4::editor::schema::TypeInstanceIndex;
using kelm::game::eu4::editor::schema::WorkspaceSource;
using kelm::game::eu4::script::ParsedScriptFile;
using kelm::model::analysis::Finding;
using kelm::model::game_path::GamePathBuf;
using kelm::model::semantic::SemanticIndex;
using Kind = SnapshotUpdate::Kind;

// The rules whose findings in a file come from that file's own records, or from records the
// snapshot does not keep: kept as they were for the files not read again, found anew from their
// own records for the files read again. The other rules read only definitions and references,
// which the snapshot keeps whole, and run again over all of them.
bool is_file_rule(std::string_view rule) {
  static constexpr std::string_view kRules[] = {"invisible-scope-alias", "unknown-scope-type", "scope-type-mismatch",
                                                "missing-localisation",  "duplicate-localisation",
                                                "unresolved-flag-reference", "unresolved-modifier-reference"};
  return std::ranges::find(kRules, rule) != std::end(kRules);
}

// `label` and `game_path` together name the file in the index, as a record's `mod_id` and `path`;
// `path` is its key in the snapshot's maps. `parsed` is moved out in `Update::updated`, so from
// then on its text is read from the `files` vector at the same position.
struct SavedFile {
  std::string label;
  GamePathBuf game_path;
  fs::path path;
  ParsedScriptFile parsed;
  std::string digest;
};

template <class Record>
bool of_files(const Record& record, const std::vector<SavedFile>& files) {
  // Both parts must match, because two targets can each hold a file at the same game path and just
  // one of them may have been saved.
  return std::ranges::any_of(files, [&](const SavedFile& file) {
    return record.mod_id.view() == file.label && record.path.view() == file.game_path.as_str();
  });
}

// Whether `contribution` holds a type instance or complex-enum value that `known` lacks: other
// files may then name it, and their schema findings change.
bool adds_schema_names(const TypeInstanceIndex& known, const TypeInstanceIndex& contribution) {
  for (const auto& [type, names] : contribution.type_instances)
    for (const auto& name : names)
      if (!known.contains(type, name)) return true;
  for (const auto& [name, values] : contribution.complex_enum_values) {
    const auto it = known.complex_enum_values.find(name);
    // An enum name that is not known counts as new even when it brings no values.
    if (it == known.complex_enum_values.end()) return true;
    // The binary search needs the known values of each enum to be sorted. With known values {a,
    // c}, a contributed b is not found and the answer is true.
    for (const auto& value : values)
      if (!std::ranges::binary_search(it->second, value)) return true;
  }
  return false;
}

// Extensions a scan indexes or reads for the schema: a file of one of them that the snapshot did
// not parse is new to it, a localisation file or a type list.
bool may_be_indexed(const fs::path& path) {
  // The extension is compared in lower case, so a file ending in `.TXT` counts like one ending in
  // `.txt`.
  const std::string extension = kelm::util::ascii_lowercase(path.extension().string());
  return extension == ".txt" || extension == ".lua" || extension == ".yml" || extension == ".csv";
}

// Drops the records of `files`, but not their document records, which keep their place: the
// order of the documents is the load order that same-path replacement follows. The scopes kept
// are renumbered with their parents.
void drop_file_records(SemanticIndex& index, const std::vector<SavedFile>& files) {
  const auto dropped = [&](const auto& record) { return of_files(record, files); };
  std::erase_if(index.symbol_definitions, dropped);
  std::erase_if(index.symbol_references, dropped);
  std::erase_if(index.alias_usages, dropped);
  std::erase_if(index.key_usages, dropped);
  std::erase_if(index.scalar_assignments, dropped);
  std::erase_if(index.ui_definitions, dropped);
  std::erase_if(index.resource_references, dropped);
  std::erase_if(index.json_properties, dropped);
  std::erase_if(index.csv_rows, dropped);
  std::erase_if(index.parse_issues, dropped);
  // Marks a scope that is dropped or not yet reached; no kept scope can get this number as long as
  // there are fewer scopes than it.
  constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
  auto& scopes = index.scopes;
  std::vector<std::uint32_t> renumbered(scopes.size(), kDropped);
  std::size_t kept = 0;
  // Kept scopes are moved down in place. `kept` never passes `i`, so a move overwrites a slot that
  // was already visited. With scopes 0 and 1 of a saved file and 2 and 3 of another, where 3 has
  // parent 2, the result is 2 as 0 and 3 as 1, whose parent becomes 0.
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (dropped(scopes[i])) continue;
    renumbered[i] = static_cast<std::uint32_t>(kept);
    // A scope that stays in its slot is not moved onto itself.
    if (kept != i) scopes[kept] = std::move(scopes[i]);
    auto& scope = scopes[kept++];
    scope.id = renumbered[i];
    // Relies on a parent standing before its children and being kept with them: its new number
    // must already be in `renumbered`, or the child would get the dropped mark as its parent.
    if (scope.parent) scope.parent = renumbered[*scope.parent];
  }
  scopes.erase(scopes.begin() + static_cast<std::ptrdiff_t>(kept), scopes.end());
}

// The saved files' own records joined into `index` as the build joins a file's records, with
// the findings of the file rules taken from them before they are cut to what the snapshot keeps.
analysis::RuleFindings index_saved_files(SemanticIndex& index, std::vector<ParsedScriptFile>& files,
                                         const WorkspaceSnapshot& previous) {
  // One entry per file, filled in the callback before `keep_joined_records` cuts that file's
  // records, because the modifier rule below runs after the join.
  std::vector<analysis::ModifierRecords> modifiers(files.size());
  SemanticIndex own = kelm::game::eu4::script::build_semantic_index_releasing_trees(
      files, [&](std::size_t i, SemanticIndex& records) {
        modifiers[i] = analysis::modifier_records(records);
        keep_joined_records(records);
      });
  // Done before the rules and the append, so that neither the rules here nor the call checks over
  // the joined index see these blocks as calls.
  drop_non_calls(own, previous);
  analysis::RuleFindings found;
  found.append(analysis::check_invisible_scope_aliases(own));
  found.append(analysis::check_unknown_scope_type(own));
  found.append(analysis::check_scope_type_mismatch(own));
  found.append(analysis::check_missing_localisation(
      own, [&](std::string_view key) { return previous.localisation_keys.contains(key); }));
  // Without the game's names (an empty set) the build made no modifier finding either.
  if (!previous.modifier_names.empty())
    for (const auto& file : modifiers)
      found.append(analysis::unresolved_modifier_findings(
          file.uses, [&](std::string_view name) { return previous.modifier_names.contains(name); }));
  keep_answered_records(own, &index);
  // The index still holds the document records of the saved files, so just their parse result is
  // brought up to date, in place.
  for (const auto& document : own.documents)
    for (auto& kept : index.documents)
      if (kept.mod_id == document.mod_id && kept.path == document.path) kept.parse_ok = document.parse_ok;
  // Without this the append would add a second record for each saved document at the end, out of
  // its place in the load order.
  own.documents.clear();
  index.append(std::move(own));
  return found;
}

// `index` must already hold the new records of the saved files, since the rules that look across
// files run over it here. `own` holds what the file rules found in the saved files.
std::vector<Finding> updated_findings(const std::vector<Finding>& previous, const std::vector<SavedFile>& saved,
                                      const SemanticIndex& index, analysis::RuleFindings&& own) {
  const auto in_saved = [&](const Finding& finding) {
    return std::ranges::any_of(saved, [&](const SavedFile& file) {
      return finding.mod_id == file.label && finding.path == file.game_path.as_str();
    });
  };
  std::vector<Finding> out;
  // Earlier findings of the other rules are left out whatever their file, as the checks below make
  // them again and keeping them would double them. A finding without a mod or path matches no
  // saved file and stays if its rule is a file rule.
  for (const Finding& finding : previous)
    if (is_file_rule(finding.rule_id) && !in_saved(finding)) out.push_back(finding);
  analysis::RuleFindings across;
  across.append(analysis::check_cross_mod_overshadow(index));
  across.append(analysis::check_unresolved_call_targets(index, nullptr));
  across.append(analysis::check_missing_effect_parameters(index));
  across.append(analysis::check_mergeable_overlap(index));
  for (auto* found : {&own, &across}) {
    std::ranges::move(found->strict, std::back_inserter(out));
    std::ranges::move(found->advisory, std::back_inserter(out));
  }
  return out;
}

using FindingsByFile = std::map<fs::path, std::vector<const Finding*>>;

// The lists point into `findings`, so that vector must outlive the result and must not be changed
// meanwhile. Findings that name no file, or one the session does not list, are left out.
FindingsByFile findings_by_file(const kelm::game::eu4::editor::workspace::WorkspaceSession& session,
                                const std::vector<Finding>& findings) {
  FindingsByFile out;
  for (const Finding& finding : findings) {
    if (!finding.mod_id || !finding.path) continue;
    if (const fs::path* path = session.files.get(*finding.mod_id, *finding.path)) out[*path].push_back(&finding);
  }
  return out;
}

// Takes its lists by value so that it can sort them, which makes the order of the findings
// irrelevant. Findings that tie in the sorted fields but differ elsewhere may line up differently;
// the answer is then false, and the caller merely makes that file's diagnostics again.
bool same_findings(std::vector<const Finding*> a, std::vector<const Finding*> b) {
  if (a.size() != b.size()) return false;
  const auto order = [](const Finding* x, const Finding* y) {
    return std::tie(x->line, x->column, x->rule_id, x->message, x->evidence) <
           std::tie(y->line, y->column, y->rule_id, y->message, y->evidence);
  };
  std::ranges::sort(a, order);
  std::ranges::sort(b, order);
  return std::ranges::equal(a, b, [](const Finding* x, const Finding* y) { return *x == *y; });
}

// A finding in a file whose text the snapshot does not keep: its byte columns converted as the
// index's records are.
Diagnostic finding_in_file(const Finding& finding, const fs::path& path, const WorkspaceSnapshot& snapshot,
                           PositionEncoding encoding) {
  Diagnostic diagnostic = finding_diagnostic(finding, {}, kelm::game::eu4::editor::position::PositionEncoding::Utf8);
  const auto map = snapshot.column_maps.find(path);
  // A file without an entry is an ordinary case, since an empty column map is not stored; it is
  // passed on as null.
  const ColumnMap* columns = map == snapshot.column_maps.end() ? nullptr : &map->second;
  for (auto* end : {&diagnostic.range.start, &diagnostic.range.end})
    *end = indexed_position(columns, path, *end, encoding, std::nullopt);
  return diagnostic;
}

// Removes from `list` one equal diagnostic for each of `gone`.
void remove_each(std::vector<Diagnostic>& list, const std::vector<Diagnostic>& gone) {
  // One copy goes for each entry: [a, a, b] without [a] leaves [a, b]. An entry that is not in the
  // list is passed over.
  for (const Diagnostic& d : gone)
    if (const auto it = std::ranges::find(list, d); it != list.end()) list.erase(it);
}

// The work of a single update. `read_saved` fills `saved_`, which the schema check and `updated`
// then read; `updated` moves the parsed files out of it, so an object serves for one `run`.
class Update {
 public:
  Update(const WorkspaceSnapshot& previous, std::span<const ScanTarget> targets, const EditorSchema* schema,
         const SnapshotBuildOptions& options)
      : previous_(previous), targets_(targets), schema_(schema), options_(options) {}

  // Each path should be given once, as a repeat would be read and stored twice and its records
  // joined twice.
  SnapshotUpdate run(std::span<const fs::path> saved) {
    if (!previous_.workspace) return {Kind::Rebuild, nullptr};
    // The first file that needs a build ends the loop, and what was read so far is discarded with
    // this object.
    for (const fs::path& path : saved)
      if (const auto kind = read_saved(path); kind != Kind::Unchanged) return {kind, nullptr};
    // Reached with an empty list when no file's text differs from what the snapshot was made from.
    if (saved_.empty()) return {Kind::Unchanged, nullptr};
    // Must come before `updated`, which empties the parsed files this check reads and carries the
    // old schema workspace over as it is.
    if (schema_ && adds_schema_names()) return {Kind::Rebuild, nullptr};
    return {Kind::Updated, updated()};
  }

 private:
  // Unchanged when the file is read again or needs nothing; Rebuild when it needs a build.
  Kind read_saved(const fs::path& path) {
    // The game reads another file in its place: whatever it holds, nothing changes.
    if (previous_.replaced_files.contains(path)) return Kind::Unchanged;
    const auto digest = previous_.text_digests.find(path);
    const auto target = deepest_scan_target(targets_, path);
    // No digest means the snapshot did not parse the file. It calls for a build if it lies under a
    // target and has an extension the scan may take; otherwise the save has no effect here.
    if (digest == previous_.text_digests.end())
      return target && may_be_indexed(path) ? Kind::Rebuild : Kind::Unchanged;
    if (!target) return Kind::Rebuild;
    auto game_path = GamePathBuf::from_physical(target->path, path);
    if (!game_path) return Kind::Rebuild;
    // A modifier file's names answer the other files' uses.
    if (analysis::in_modifier_folder(game_path->as_str())) return Kind::Rebuild;
    // The label depends on the target's position in the list and has to equal the one in the
    // index's records, or `of_files` would not find the old records to drop.
    const auto position = static_cast<std::size_t>(std::ranges::find(targets_, *target) - targets_.begin());
    std::string label = scan_target_label(*target, position);
    ParsedScriptFile parsed = kelm::game::eu4::script::parse_script_file(label, target->path, game_path->as_str());
    // An empty text with parse issues is not taken as the file's new content. An empty text
    // without issues goes on like any other.
    if (parsed.source.empty() && !parsed.parse_issues.empty()) return Kind::Rebuild;
    std::string read = kelm::platform::hash::blake3_hex(parsed.source);
    // A save that leaves the text as it was ends here, at the cost of one read and one hash.
    if (read == digest->second) return Kind::Unchanged;
    saved_.push_back(SavedFile{std::move(label), std::move(*game_path), path, std::move(parsed), std::move(read)});
    return Kind::Unchanged;
  }

  bool adds_schema_names() const {
    std::vector<WorkspaceSource> sources;
    for (const SavedFile& file : saved_) sources.push_back(WorkspaceSource{file.game_path, file.parsed.source});
    // The qualified name is needed because this member hides the free function of the same name.
    return kelm_lsp::adds_schema_names(previous_.schema_workspace, schema_->workspace(sources));
  }

  std::shared_ptr<const WorkspaceSnapshot> updated() {
    // Everything is copied, so requests that hold the previous snapshot can go on reading it. The
    // candidates stay as they were, the warnings start empty, and the symbol list is left fresh so
    // that it is sorted anew from the new index.
    auto next = std::make_shared<WorkspaceSnapshot>();
    next->candidates = previous_.candidates;
    next->workspace = *previous_.workspace;
    next->schema_workspace = previous_.schema_workspace;
    next->localisation_keys = previous_.localisation_keys;
    next->province_groups = previous_.province_groups;
    next->advisor_types = previous_.advisor_types;
    next->modifier_names = previous_.modifier_names;
    next->text_digests = previous_.text_digests;
    next->column_maps = previous_.column_maps;
    next->replaced_files = previous_.replaced_files;
    next->game_file_diagnostics.assign(previous_.game_file_diagnostics.copy());

    auto& session = *next->workspace;
    // Old records go before new ones come: `of_files` matches by label and path and would
    // otherwise drop the new ones as well.
    drop_file_records(session.index, saved_);
    std::vector<ParsedScriptFile> files;
    // Keeps the order of `saved_`, so that `files[k]` belongs to `saved_[k]` in `diagnose`.
    for (SavedFile& file : saved_) files.push_back(std::move(file.parsed));
    auto own = index_saved_files(session.index, files, previous_);
    session.findings = updated_findings(previous_.workspace->findings, saved_, session.index, std::move(own));
    diagnose(*next, files);
    return next;
  }

  void diagnose(WorkspaceSnapshot& next, const std::vector<ParsedScriptFile>& files) {
    next.finding_diagnostics = previous_.finding_diagnostics;
    next.all_diagnostics = previous_.all_diagnostics;
    const auto before = findings_by_file(*previous_.workspace, previous_.workspace->findings);
    const auto after = findings_by_file(*next.workspace, next.workspace->findings);
    std::map<fs::path, const ParsedScriptFile*> saved_text;
    for (std::size_t k = 0; k < saved_.size(); ++k) saved_text.emplace(saved_[k].path, &files[k]);

    std::vector<fs::path> paths;
    // Paths are taken from both sides: a file whose last finding has gone appears just in
    // `before`, yet its old diagnostics must be removed.
    for (const auto* side : {&before, &after})
      for (const auto& [path, list] : *side) paths.push_back(path);
    std::ranges::sort(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // A lasting empty list for the references below to bind to when a path is missing on one side.
    static const std::vector<const Finding*> kNone;
    for (const fs::path& path : paths) {
      // Saved files are done further down from their new text; the column maps in `next` still
      // describe their old text at this point.
      if (saved_text.contains(path)) continue;
      const auto old_list = before.find(path);
      const auto new_list = after.find(path);
      const auto& old_findings = old_list == before.end() ? kNone : old_list->second;
      const auto& new_findings = new_list == after.end() ? kNone : new_list->second;
      if (same_findings(old_findings, new_findings)) continue;
      std::vector<Diagnostic> fresh;
      for (const Finding* finding : new_findings) fresh.push_back(finding_in_file(*finding, path, next, options_.encoding));
      sort_and_deduplicate(fresh);
      replace_findings(next, path, std::move(fresh));
    }
    // Runs for each saved file, with findings or without, because its text diagnostics, digest and
    // column map change too.
    for (std::size_t k = 0; k < saved_.size(); ++k) diagnose_saved(next, saved_[k], files[k], after);
    for (const SavedFile& file : saved_) {
      const auto target = deepest_scan_target(targets_, file.path);
      if (!target || target->role != TargetRole::Game) continue;
      const auto all = next.all_diagnostics.find(file.path);
      // An empty list is stored when nothing is left, so that a lookup gives no diagnostics
      // instead of the old ones.
      next.game_file_diagnostics.store(file.game_path,
                                       all == next.all_diagnostics.end() ? std::vector<Diagnostic>{} : all->second);
    }
  }

  // The file's finding diagnostics replaced, and its list of all diagnostics with them.
  void replace_findings(WorkspaceSnapshot& next, const fs::path& path, std::vector<Diagnostic> fresh) {
    // May create an empty entry, which the last line of this method removes again if nothing was
    // added.
    auto& all = next.all_diagnostics[path];
    if (const auto old = next.finding_diagnostics.find(path); old != next.finding_diagnostics.end()) {
      // Takes out the old findings and leaves the text diagnostics, which cannot be made again
      // without the text. With all = {p, f1}, old findings {f1} and fresh {f2}, the list becomes
      // {p, f2}.
      remove_each(all, old->second);
      next.finding_diagnostics.erase(old);
    }
    all.insert(all.end(), fresh.begin(), fresh.end());
    sort_and_deduplicate(all);
    if (!fresh.empty()) next.finding_diagnostics[path] = std::move(fresh);
    if (all.empty()) next.all_diagnostics.erase(path);
  }

  void diagnose_saved(WorkspaceSnapshot& next, const SavedFile& saved, const ParsedScriptFile& file,
                      const FindingsByFile& after) {
    std::vector<Diagnostic> findings;
    if (const auto found = after.find(saved.path); found != after.end())
      for (const Finding* finding : found->second)
        findings.push_back(finding_diagnostic(*finding, file.source, options_.encoding));
    sort_and_deduplicate(findings);
    // A copy, because the findings are also stored by themselves, for `replace_findings` to take
    // out at a later update.
    std::vector<Diagnostic> all = findings;
    const DiagnosticInputs inputs{&next, targets_, schema_, options_.encoding};
    // Reads `next` through `inputs`, so its index, findings and name sets must be complete by now.
    append_text_diagnostics(all, saved.path, &saved.game_path, file.source, inputs);
    sort_and_deduplicate(all);
    // The next save of this file is compared with this digest, and a document shows its findings
    // only while its text matches it.
    next.text_digests[saved.path] = saved.digest;
    // A map left from the old text would give wrong columns for this file's records, so it is
    // replaced or erased.
    if (auto columns = ColumnMap::of_text(file.source); !columns.empty()) next.column_maps[saved.path] = std::move(columns);
    else next.column_maps.erase(saved.path);
    if (findings.empty()) next.finding_diagnostics.erase(saved.path);
    else next.finding_diagnostics[saved.path] = std::move(findings);
    if (all.empty()) next.all_diagnostics.erase(saved.path);
    else next.all_diagnostics[saved.path] = std::move(all);
  }

  // The references and spans are not owned; the caller's objects must last as long as this one.
  const WorkspaceSnapshot& previous_;
  std::span<const ScanTarget> targets_;
  const EditorSchema* schema_;
  SnapshotBuildOptions options_;
  std::vector<SavedFile> saved_;
};

}  // namespace

// The snapshot pointer is null unless the kind is `Updated`; with the other kinds the caller still
// has just `previous`.
SnapshotUpdate update_workspace_snapshot(const WorkspaceSnapshot& previous, std::span<const ScanTarget> targets,
                                         const EditorSchema* schema, std::span<const fs::path> saved,
                                         const SnapshotBuildOptions& options) {
  return Update(previous, targets, schema, options).run(saved);
}

}  // namespace kelm_lsp
