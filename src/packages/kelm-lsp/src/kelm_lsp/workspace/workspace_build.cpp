#include "kelm_lsp/workspace/workspace_build.h"

#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/analysis/replaced_files.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/index/province_group_names.h"
#include "kelm/game/eu4/script/localisation/localisation_files.h"
#include "kelm/game/eu4/script/path_order.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm_lsp/workspace/answered_records.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/type_list_files.h"
#include "kelm_lsp/workspace/workspace_candidates.h"
#include "kelm_lsp/workspace/workspace_scan.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

namespace kelm_lsp {
namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::editor::schema::EditorSchema;
using kelm::game::eu4::editor::schema::KnownLocalisationKeys;
using kelm::game::eu4::editor::schema::WorkspaceSource;
using kelm::game::eu4::script::ParsedScriptFile;
using kelm::model::analysis::Finding;
using kelm::model::game_path::GamePathBuf;
using kelm::model::semantic::LocalisationDefinition;

// One script file to parse: its target and its game path there.
struct ScriptJob {
  std::size_t target = 0;
  GamePathBuf game_path;
};

// What the build computed of one parsed file, applied to the snapshot in file order.
struct FileResult {
  std::optional<std::string> digest;  // absent for a file that could not be read
  ColumnMap columns;
  std::vector<Diagnostic> diagnostics;
  std::vector<Diagnostic> findings;
};

template <class F>
void for_each_index(std::size_t count, F&& work) {
  tbb::parallel_for(std::size_t{0}, count, std::forward<F>(work));
}

class SnapshotBuild {
 public:
  SnapshotBuild(std::span<const ScanTarget> targets, const EditorSchema* schema, const SnapshotBuildOptions& options)
      : targets_(targets), schema_(schema), options_(options), snapshot_(std::make_shared<WorkspaceSnapshot>()) {
    snapshot_->workspace.emplace();
    if (schema_) type_list_files_.emplace(schema_->query());
  }

  std::shared_ptr<const WorkspaceSnapshot> run() {
    std::vector<TargetFiles> found;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      labels_.push_back(scan_target_label(targets_[i], i));
      found.push_back(scan_target_files(targets_[i].path, snapshot_->warnings));
    }
    find_replaced(found);
    for (std::size_t i = 0; i < targets_.size(); ++i) add_files(i, found[i]);
    localisation_keys_ = {};
    parse();
    join_value_tokens();
    if (abandoned()) return nullptr;
    index();
    // The candidates are made once the records only they and the analysis read are gone: the
    // words they take from those records are copied out first.
    const CandidateWords words = candidate_words(file_keys_, session().index);
    file_keys_ = {};
    keep_answered_records(session().index);
    snapshot_->candidates = workspace_candidates(session().index.symbol_definitions, words, std::move(value_tokens_));
    std::ranges::sort(session().indexed_files);
    session().indexed_files.erase(std::unique(session().indexed_files.begin(), session().indexed_files.end()),
                                  session().indexed_files.end());
    if (schema_) {
      read_type_lists();
      snapshot_->schema_workspace = schema_->workspace(workspace_sources());
      type_lists_.clear();
    }
    if (abandoned()) return nullptr;
    diagnose();
    if (abandoned()) return nullptr;
    return snapshot_;
  }

 private:
  bool abandoned() const { return options_.abandoned && options_.abandoned->load(); }
  kelm::game::eu4::editor::workspace::WorkspaceSession& session() { return *snapshot_->workspace; }
  void warn(std::string text) { snapshot_->warnings.push_back(std::move(text)); }

  void register_file(std::string_view mod_id, const GamePathBuf& game_path, const fs::path& path) {
    if (auto inserted = session().files.insert(mod_id, game_path, path); !inserted)
      warn(fmt::format("kelm lsp: {}", inserted.error().display()));
  }

  // The target's game path of `path`; on failure the file is warned about and kept unportable.
  std::optional<GamePathBuf> game_path_of(const fs::path& root, const fs::path& path) {
    auto converted = GamePathBuf::from_physical(root, path);
    if (converted) return std::move(*converted);
    const std::string error = converted.error().display();
    warn(fmt::format("kelm lsp: not indexing {}: {}", path.string(), error));
    unportable_.emplace_back(path, error);
    return std::nullopt;
  }

  // The directories each mod target's descriptor names in replace_path, with the target.
  std::vector<std::pair<std::size_t, GamePathBuf>> replace_paths() const {
    std::vector<std::pair<std::size_t, GamePathBuf>> out;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (targets_[i].role == TargetRole::Game) continue;
      const auto descriptor = kelm::playset::descriptor::load_descriptor(targets_[i].path / "descriptor.mod");
      if (!descriptor) continue;
      for (const GamePathBuf& directory : descriptor->replace_path) out.emplace_back(i, directory);
    }
    return out;
  }

  // The files another target ships at the same game path later in the load order, or below a
  // directory that a later mod's replace_path names: the game reads that one or none instead, so
  // they are neither parsed nor indexed. They stay among the indexed files, so that what was
  // published for them before is cleared.
  void find_replaced(const std::vector<TargetFiles>& found) {
    std::vector<std::pair<std::size_t, std::string>> game_paths;  // target and game path
    for (std::size_t i = 0; i < found.size(); ++i)
      for (const auto* list : {&found[i].scripts, &found[i].localisation, &found[i].type_lists})
        for (const fs::path& path : *list)
          if (auto game_path = GamePathBuf::from_physical(targets_[i].path, path))
            game_paths.emplace_back(i, std::string(game_path->as_str()));
    std::vector<kelm::game::eu4::analysis::ContributedFile> contributed;
    contributed.reserve(game_paths.size());
    for (const auto& [i, game_path] : game_paths) contributed.push_back({labels_[i], game_path, i});
    const auto replacing = replace_paths();
    std::vector<kelm::game::eu4::analysis::ReplacedDirectory> directories;
    for (const auto& [i, directory] : replacing) directories.push_back({directory.as_str(), i});
    replaced_ = kelm::game::eu4::analysis::ReplacedFiles(contributed, directories);
  }

  bool replaced(std::size_t i, const GamePathBuf& game_path) const {
    return replaced_.contains(labels_[i], game_path.as_str());
  }

  void add_files(std::size_t i, const TargetFiles& found) {
    const fs::path& root = targets_[i].path;
    for (const fs::path& path : found.scripts) {
      session().indexed_files.push_back(path);
      auto game_path = game_path_of(root, path);
      if (!game_path) continue;
      if (replaced(i, *game_path)) {
        snapshot_->replaced_files.insert(path);
        continue;
      }
      register_file(labels_[i], *game_path, path);
      jobs_.push_back(ScriptJob{i, std::move(*game_path)});
    }
    if (type_list_files_)
      for (const fs::path& path : found.type_lists)
        if (auto game_path = GamePathBuf::from_physical(root, path);
            game_path && !replaced(i, *game_path) && type_list_files_->lists_key_type(*game_path))
          type_lists_.push_back({std::move(*game_path), path, {}});
    std::vector<GamePathBuf> localisation;
    for (const fs::path& path : found.localisation) {
      auto game_path = game_path_of(root, path);
      if (game_path && replaced(i, *game_path)) {
        snapshot_->replaced_files.insert(path);
        game_path.reset();
      }
      if (game_path) localisation.push_back(std::move(*game_path));
      else session().indexed_files.push_back(path);
    }
    read_localisation(i, localisation);
  }

  // Each file is read on its own and the results joined in path order, which is the order the
  // reading of the whole list gives.
  void read_localisation(std::size_t i, std::vector<GamePathBuf>& paths) {
    std::ranges::sort(paths, [](const GamePathBuf& a, const GamePathBuf& b) {
      return kelm::game::eu4::script::compare_path_components(a.as_str(), b.as_str()) < 0;
    });
    std::vector<kelm::game::eu4::script::localisation::LocalisationRecords> per_file(paths.size());
    for_each_index(paths.size(), [&](std::size_t k) {
      if (abandoned()) return;
      per_file[k] = kelm::game::eu4::script::localisation::localisation_records_in_files(
          labels_[i], targets_[i].path, std::span(&paths[k], 1));
    });
    std::size_t count = 0;
    for (const auto& records : per_file) count += records.definitions.size();
    localisation_.reserve(localisation_.size() + count);
    for (auto& records : per_file) {
      // A key a file defines twice is reported as `kelm check` reports it.
      std::ranges::move(records.duplicates, std::back_inserter(localisation_duplicates_));
      for (LocalisationDefinition& definition : records.definitions) {
        share_key(definition);
        // Every definition of a file names the same file; it is registered once.
        if (!localisation_.empty() && localisation_.back().path == definition.path &&
            localisation_.back().mod_id == definition.mod_id) {
          localisation_.push_back(std::move(definition));
          continue;
        }
        const GamePathBuf game_path = GamePathBuf::parse(definition.path.view()).value();
        const fs::path path = game_path.as_path().to_physical(targets_[i].path);
        session().indexed_files.push_back(path);
        register_file(definition.mod_id.view(), game_path, path);
        localisation_.push_back(std::move(definition));
      }
    }
  }

  // Every language file repeats the keys of the others: the definitions of one key share one
  // text, as the records of one file already share their path.
  void share_key(LocalisationDefinition& definition) {
    const auto [known, added] = localisation_keys_.insert(definition.key);
    if (!added) definition.key = *known;
  }

  // Each file's identifier values are taken from its tree as soon as it is parsed, each word
  // once per file: the candidates keep one of each anyway, and the trees can then go while the
  // index is built instead of all living until the candidates are made.
  void parse() {
    files_.resize(jobs_.size());
    per_file_tokens_.resize(jobs_.size());
    for_each_index(jobs_.size(), [&](std::size_t k) {
      if (abandoned()) return;
      const ScriptJob& job = jobs_[k];
      files_[k] = kelm::game::eu4::script::parse_script_file(labels_[job.target], targets_[job.target].path,
                                                             job.game_path.as_str());
      std::vector<std::string>& tokens = per_file_tokens_[k];
      collect_value_tokens(files_[k].ast.statements, tokens);
      std::ranges::sort(tokens);
      tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    });
  }

  void index() {
    auto& index = session().index;
    // The texts are read again by the schema and the diagnostics; the trees are not. Of each
    // file's key usages and scalar assignments only those the analysis reads or the snapshot
    // may keep are joined, the keys the candidates offer taken first: the whole lists, which
    // the snapshot does not keep, were the largest the build held.
    file_keys_.resize(files_.size());
    std::vector<kelm::game::eu4::analysis::ModifierRecords> modifiers(files_.size());
    index = kelm::game::eu4::script::build_semantic_index_releasing_trees(
        files_, [&](std::size_t i, kelm::model::semantic::SemanticIndex& records) {
          file_keys_[i] = candidate_keys(records.key_usages);
          modifiers[i] = kelm::game::eu4::analysis::modifier_records(records);
          keep_joined_records(records);
        });
    std::set<std::pair<std::string_view, std::string_view>> records;
    for (const LocalisationDefinition& definition : localisation_)
      if (records.emplace(definition.mod_id.view(), definition.path.view()).second)
        index.documents.push_back(kelm::model::semantic::DocumentRecord{
            definition.mod_id, definition.path, true, kelm::model::semantic::DocumentFamily::Localisation});
    if (index.localisation_definitions.empty()) {
      index.localisation_definitions = std::move(localisation_);
    } else {
      index.localisation_definitions.reserve(index.localisation_definitions.size() + localisation_.size());
      std::ranges::move(localisation_, std::back_inserter(index.localisation_definitions));
    }
    localisation_ = {};
    std::ranges::move(localisation_duplicates_, std::back_inserter(index.localisation_duplicates));
    localisation_duplicates_ = {};
    snapshot_->localisation_keys = KnownLocalisationKeys(index.localisation_definitions);
    snapshot_->province_groups = read_province_groups();
    snapshot_->advisor_types = read_advisor_types();
    drop_non_calls(index, *snapshot_);
    auto findings = kelm::game::eu4::analysis::analyze_visibility(index);
    findings.append(modifier_findings(modifiers));
    session().findings = std::move(findings.strict);
    std::ranges::move(findings.advisory, std::back_inserter(session().findings));
  }

  // The modifiers the files name that no modifier file defines, as `kelm check` finds them; none
  // without the game or without any modifier name: the game defines most of those mods use.
  kelm::game::eu4::analysis::RuleFindings modifier_findings(
      std::span<const kelm::game::eu4::analysis::ModifierRecords> modifiers) {
    if (std::ranges::none_of(targets_, [](const ScanTarget& t) { return t.role == TargetRole::Game; })) return {};
    for (const auto& file : modifiers)
      for (const auto& name : file.declared) snapshot_->modifier_names.emplace(name.view());
    kelm::game::eu4::analysis::RuleFindings out;
    if (snapshot_->modifier_names.empty()) return out;
    for (const auto& file : modifiers)
      out.append(kelm::game::eu4::analysis::unresolved_modifier_findings(
          file.uses, [&](std::string_view name) { return snapshot_->modifier_names.contains(name); }));
    return out;
  }

  // The names that the map files of every target (and its trade companies and colonial regions)
  // define.
  kelm::util::TextSet read_province_groups() const {
    namespace script = kelm::game::eu4::script;
    std::vector<ParsedScriptFile> files;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const fs::path& root = targets_[i].path;
      std::vector<std::string> paths = {"map/area.txt", "map/region.txt", "map/continent.txt", "map/superregion.txt",
                                        "map/provincegroup.txt"};
      for (const std::string_view folder : {"trade_companies", "colonial_regions"}) {
        std::error_code ec;
        for (fs::directory_iterator it(root / "common" / folder, ec), end; !ec && it != end; it.increment(ec))
          if (it->is_regular_file())
            paths.push_back(fmt::format("common/{}/{}", folder, it->path().filename().string()));
      }
      for (const std::string& path : paths)
        if (std::error_code missing; !replaced_.contains(labels_[i], path) && fs::is_regular_file(root / path, missing) &&
                                     script::index::defines_province_groups(path))
          files.push_back(script::parse_script_file(labels_[i], root, path));
    }
    return script::index::collect_province_group_names(files);
  }

  // The keys of the top-level blocks of every target's common/advisortypes files.
  kelm::util::TextSet read_advisor_types() const {
    kelm::util::TextSet names;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const fs::path& root = targets_[i].path;
      std::error_code ec;
      for (fs::directory_iterator it(root / "common" / "advisortypes", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = "common/advisortypes/" + it->path().filename().string();
        if (!it->is_regular_file() || replaced_.contains(labels_[i], path)) continue;
        const auto file = kelm::game::eu4::script::parse_script_file(labels_[i], root, path);
        for (const auto& statement : file.ast.statements)
          if (statement.is_assignment() && statement.value().is_block()) names.emplace(statement.key());
      }
    }
    return names;
  }

  // The files' identifier values, each once, before the index is built: the words of all files
  // together are many times the words they have between them.
  void join_value_tokens() {
    std::size_t count = 0;
    for (const auto& tokens : per_file_tokens_) count += tokens.size();
    value_tokens_.reserve(count);
    for (auto& tokens : per_file_tokens_) std::ranges::move(tokens, std::back_inserter(value_tokens_));
    per_file_tokens_ = {};
    std::ranges::sort(value_tokens_);
    value_tokens_.erase(std::unique(value_tokens_.begin(), value_tokens_.end()), value_tokens_.end());
    value_tokens_.shrink_to_fit();
  }

  void read_type_lists() {
    for_each_index(type_lists_.size(), [&](std::size_t k) {
      if (const auto bytes = kelm::platform::fs::read_file_text(type_lists_[k].path))
        type_lists_[k].text = std::string(kelm::game::eu4::text::decode_paradox_bytes(*bytes).view());
    });
  }

  std::vector<WorkspaceSource> workspace_sources() const {
    std::vector<WorkspaceSource> sources;
    sources.reserve(files_.size() + type_lists_.size());
    for (std::size_t k = 0; k < files_.size(); ++k) sources.push_back(WorkspaceSource{jobs_[k].game_path, files_[k].source});
    for (const TypeListFile& file : type_lists_) sources.push_back(WorkspaceSource{file.game_path, file.text});
    return sources;
  }

  // The findings of the analysis by the file they name, as found in the file table.
  std::map<fs::path, std::vector<const Finding*>> findings_by_file() {
    std::map<fs::path, std::vector<const Finding*>> out;
    for (const Finding& finding : session().findings) {
      if (!finding.mod_id || !finding.path) continue;
      if (const fs::path* path = session().files.get(*finding.mod_id, *finding.path)) out[*path].push_back(&finding);
    }
    return out;
  }

  FileResult diagnose_file(std::size_t k, const std::vector<const Finding*>* findings) const {
    const ParsedScriptFile& file = files_[k];
    FileResult result;
    const DiagnosticInputs inputs{snapshot_.get(), targets_, schema_, options_.encoding};
    if (findings)
      for (const Finding* finding : *findings)
        result.findings.push_back(finding_diagnostic(*finding, file.source, options_.encoding));
    if (file.source.empty() && !file.parse_issues.empty()) {
      for (const auto& issue : file.parse_issues)
        result.diagnostics.push_back(read_failure_diagnostic(issue.message, issue.line, issue.column));
    } else {
      result.digest = kelm::platform::hash::blake3_hex(file.source);
      result.columns = ColumnMap::of_text(file.source);
    }
    // An unreadable file's empty text has no parse problems, but its game path may still
    // concern the schema.
    // A dependency's files publish nothing: their own text diagnostics are not worth the time.
    const ScanTarget& target = targets_[jobs_[k].target];
    if (target.dependency) return result;
    if (!indexed_for_navigation_only(jobs_[k].game_path.as_str()))
      append_text_diagnostics(result.diagnostics, *file.path, &jobs_[k].game_path, file.source, inputs);
    else if (target.role != TargetRole::Game)
      append_required_localisation(result.diagnostics, k);
    return result;
  }

  // The localisation keys a modifier file's definitions require (`desc_<name>`), which `kelm
  // check` reports too: the rest of such a file's own diagnostics waits until it is opened.
  void append_required_localisation(std::vector<Diagnostic>& out, std::size_t k) const {
    const auto* known = snapshot_->localisation();
    if (!schema_ || !known) return;
    const std::string_view text = files_[k].source;
    for (const auto& finding : schema_->localisation_diagnostics(jobs_[k].game_path, text, *known))
      out.push_back(editor_diagnostic(finding, text, options_.encoding));
  }

  void diagnose() {
    auto by_file = findings_by_file();
    std::vector<FileResult> results(files_.size());
    for_each_index(files_.size(), [&](std::size_t k) {
      if (abandoned()) return;
      const auto findings = by_file.find(*files_[k].path);
      results[k] = diagnose_file(k, findings == by_file.end() ? nullptr : &findings->second);
    });
    for (const ParsedScriptFile& file : files_) by_file.erase(*file.path);
    // Files the build did not parse (localisation) have no text to count columns on.
    for (const auto& [path, findings] : by_file)
      for (const Finding* finding : findings)
        snapshot_->finding_diagnostics[path].push_back(finding_diagnostic(*finding, {}, options_.encoding));
    for (std::size_t k = 0; k < files_.size(); ++k) {
      const fs::path& path = *files_[k].path;
      if (!results[k].findings.empty()) {
        auto& list = snapshot_->finding_diagnostics[path];
        std::ranges::move(results[k].findings, std::back_inserter(list));
      }
    }
    for (auto& [path, list] : snapshot_->finding_diagnostics) sort_and_deduplicate(list);
    snapshot_->all_diagnostics = snapshot_->finding_diagnostics;
    for (const auto& [path, error] : unportable_)
      snapshot_->all_diagnostics[path].push_back(unportable_path_diagnostic(error));
    for (std::size_t k = 0; k < files_.size(); ++k) {
      const fs::path& path = *files_[k].path;
      FileResult& result = results[k];
      auto& list = snapshot_->all_diagnostics[path];
      std::ranges::move(result.diagnostics, std::back_inserter(list));
      if (result.digest) snapshot_->text_digests[path] = std::move(*result.digest);
      if (!result.columns.empty()) snapshot_->column_maps[path] = std::move(result.columns);
    }
    files_.clear();
    for (auto& [path, list] : snapshot_->all_diagnostics) sort_and_deduplicate(list);
    snapshot_->game_file_diagnostics.assign(game_copies());
  }

  GameFileDiagnostics::Lists game_copies() const {
    GameFileDiagnostics::Lists lists;
    for (const auto& [path, list] : snapshot_->all_diagnostics) {
      const auto target = deepest_scan_target(targets_, path);
      if (!target || target->role != TargetRole::Game) continue;
      if (auto game_path = GamePathBuf::from_physical(target->path, path)) lists.emplace(std::move(*game_path), list);
    }
    return lists;
  }

  std::span<const ScanTarget> targets_;
  const EditorSchema* schema_;
  SnapshotBuildOptions options_;
  std::shared_ptr<WorkspaceSnapshot> snapshot_;
  std::vector<std::string> labels_;
  kelm::game::eu4::analysis::ReplacedFiles replaced_;
  std::vector<ScriptJob> jobs_;
  std::vector<ParsedScriptFile> files_;
  std::vector<std::vector<std::string>> per_file_tokens_;  // each file's identifier values, once each
  std::vector<std::string> value_tokens_;                  // all files', once each, sorted
  std::vector<std::vector<kelm::util::SharedText>> file_keys_;  // each file's `candidate_keys`
  std::vector<std::pair<fs::path, std::string>> unportable_;
  std::vector<LocalisationDefinition> localisation_;
  std::vector<kelm::model::semantic::LocalisationDuplicate> localisation_duplicates_;
  std::unordered_set<kelm::util::SharedText> localisation_keys_;  // one text per key, while reading
  struct TypeListFile {
    GamePathBuf game_path;
    fs::path path;
    std::string text;  // empty until read, and when unreadable
  };
  std::vector<TypeListFile> type_lists_;
  std::optional<TypeListFiles> type_list_files_;
};

}  // namespace

void drop_non_calls(kelm::model::semantic::SemanticIndex& index, const WorkspaceSnapshot& snapshot) {
  using kelm::model::semantic::SymbolKind;
  if (snapshot.province_groups.empty() && snapshot.advisor_types.empty()) return;
  std::erase_if(index.symbol_references, [&](const kelm::model::semantic::SymbolReference& reference) {
    const bool call = reference.kind == SymbolKind::ScriptedEffect || reference.kind == SymbolKind::ScriptedTrigger;
    return (call && snapshot.province_groups.contains(reference.name)) ||
           (reference.kind == SymbolKind::ScriptedTrigger && snapshot.advisor_types.contains(reference.name));
  });
}

std::shared_ptr<const WorkspaceSnapshot> build_workspace_snapshot_with_schema(std::span<const ScanTarget> targets,
                                                                              const EditorSchema* schema,
                                                                              const SnapshotBuildOptions& options) {
  return SnapshotBuild(targets, schema, options).run();
}

}  // namespace kelm_lsp
