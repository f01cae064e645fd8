#include "kelm/merge/output/materialize/unresolved_call_fallback.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/backend/conflict_fallback.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/merge/output/staged_text_file.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/ascii.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output::materialize {
namespace {

namespace fs = std::filesystem;
using backend::DefinitionAddress;
using backend::DefinitionLabeler;
using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;
using input::resolve::InventoryContributor;
using model::merge::MergePlanEntry;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using model::semantic::SymbolReference;

// The mod id the merge's own files are read under.
constexpr std::string_view kMergedFiles = "kelm-merged";

// The folders whose script files call triggers, effects and events.
constexpr std::array<std::string_view, 4> kCallingFolders = {"common", "events", "decisions", "missions"};

bool names_a_script_file(std::string_view path) {
  return util::ascii_lowercase(fs::path(path).extension().string()) == ".txt";
}

// The copy of a path the playset loads: the mod loaded last that ships it.
const InventoryContributor* loaded_mod_copy(const std::vector<InventoryContributor>& contributors) {
  const InventoryContributor* last = nullptr;
  for (const auto& c : contributors)
    if (!c.is_base_game && !c.is_merge_base && (last == nullptr || c.precedence > last->precedence)) last = &c;
  return last;
}

const InventoryContributor* base_game_copy(const std::vector<InventoryContributor>& contributors) {
  const auto found = std::ranges::find_if(contributors, &InventoryContributor::is_base_game);
  return found == contributors.end() ? nullptr : &*found;
}

const game::eu4::content::ContentFamilyDescriptor* family_at(std::string_view path) {
  const auto parsed = model::game_path::GamePath::parse(path);
  return parsed ? game::eu4::content::families::eu4().family_for_path(*parsed) : nullptr;
}

const game::eu4::content::MergePolicies& policies_at(std::string_view path) {
  static const game::eu4::content::MergePolicies defaults;
  const auto* family = family_at(path);
  return family != nullptr ? family->merge_policies : defaults;
}

// Whether the file's definitions stand inside containers (decisions in `country_decisions`).
bool contained_definitions(std::string_view path) {
  const auto* family = family_at(path);
  return family != nullptr && family->merge_key_source &&
         std::holds_alternative<game::eu4::content::key_source::ContainerChildKey>(*family->merge_key_source);
}

bool spans_line(const AstStatement& statement, std::uint64_t line) {
  return statement.span().start.line <= line && line <= statement.span().end.line;
}

// The definition of a merged file that holds `line`: a decision inside its container, else the
// top-level assignment, with the identity label the merge gives it (an event by its id).
std::optional<DefinitionAddress> definition_at(std::span<const AstStatement> statements, std::uint64_t line,
                                               bool contained, const DefinitionLabeler& label_of) {
  namespace ks = game::eu4::content::key_source;
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment() || !spans_line(statement, line)) continue;
    const std::string key(statement.key());
    if (contained && statement.value().is_block() &&
        std::ranges::find(ks::kDecisionContainers, key) != ks::kDecisionContainers.end()) {
      for (const AstStatement& child : statement.value().items())
        if (child.is_assignment() && spans_line(child, line)) return DefinitionAddress{key, std::string(child.key()), {}};
      return std::nullopt;
    }
    const auto label = label_of ? label_of(statement) : std::nullopt;
    if (label && label->find(':') != std::string::npos && label->find(':') != 0) return DefinitionAddress{{}, key, *label};
    return DefinitionAddress{{}, key, {}};
  }
  return std::nullopt;
}

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return game::eu4::text::decode_paradox_bytes(bytes.str()).into_string();
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto size = fs::file_size(a, ec);
  if (ec || size != fs::file_size(b, ec) || ec) return false;
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

ParsedScriptFile parsed_text(std::string_view game_path, std::string text) {
  auto parsed = game::eu4::script::parser::parse_clausewitz_content(game_path, text);
  return ParsedScriptFile::make(kMergedFiles, std::nullopt, std::move(parsed), false, std::move(text));
}

// What a definition calls: a scripted trigger, a scripted effect or an event by its kind, or,
// without one, a modifier (`has_country_modifier = x`, `add_country_modifier = { name = x }`).
struct Call {
  std::optional<SymbolKind> kind;
  std::string name;
  auto operator<=>(const Call&) const = default;
};

// The modifier a statement of the index names, if it names one plainly.
std::optional<std::string> modifier_named(const SemanticIndex& index, const model::semantic::ScalarAssignment& a) {
  if (!game::eu4::analysis::modifier_statement_key(index, a)) return std::nullopt;
  return game::eu4::analysis::plain_token_value(a.value);
}

// The calls a version of one definition makes, read as the game reads the file it stands in.
std::set<Call> calls_of(const ParsedScriptFile* file, const DefinitionAddress& address, std::string_view path,
                        const DefinitionLabeler& label_of) {
  const auto text = backend::definition_text(file, address, label_of);
  if (!text) return {};
  std::vector<ParsedScriptFile> one;
  one.push_back(parsed_text(path, *text));
  const SemanticIndex index = game::eu4::script::build_semantic_index(std::move(one));
  std::set<Call> out;
  for (const auto& reference : index.symbol_references) out.insert({reference.kind, reference.name});
  for (const auto& assignment : index.scalar_assignments)
    if (auto name = modifier_named(index, assignment)) out.insert({std::nullopt, std::move(*name)});
  return out;
}

// The top-level names of a modifier file.
std::vector<std::string> top_level_names(const ParsedScriptFile& file) {
  std::vector<std::string> out;
  for (const AstStatement& statement : file.ast.statements)
    if (statement.is_assignment()) out.emplace_back(statement.key());
  return out;
}

bool answers(const SymbolDefinition& definition, const Call& call) {
  if (!call.kind || definition.name != call.name) return false;
  if (definition.kind == *call.kind) return true;
  // The game finds a scripted trigger or effect among the other kind too.
  const auto scripted = [](SymbolKind kind) {
    return kind == SymbolKind::ScriptedTrigger || kind == SymbolKind::ScriptedEffect;
  };
  return scripted(definition.kind) && scripted(*call.kind);
}

std::string possessive(const std::vector<std::string>& mods) {
  std::vector<std::string> each;
  for (const auto& mod : mods) each.push_back(mod + "'s");
  if (each.size() <= 1) return each.empty() ? std::string("the merge's") : each.front();
  return fmt::format("{} and {}", fmt::join(each.begin(), each.end() - 1, ", "), each.back());
}

// A call at a line of a merged file.
struct CallSite {
  Call call;
  std::uint64_t line = 0;
};

// Where an input defines what a call names.
struct DefinitionSite {
  std::string mod;
  std::string path;
  bool base_game = false;
};

class UnresolvedCallPass {
 public:
  UnresolvedCallPass(const UnitRunContext& context, UnitRunRecords& records, const model::merge::MergePlanResult& plan,
                     const ModDefinitions& mods, const LoadedMergeShape& shape)
      : context_(context), records_(records), mods_(mods), shape_(shape) {
    for (const auto& [path, contributors] : context.inventory.documents)
      documents_.emplace(util::ascii_lowercase(path), &contributors);
    for (const auto& entry : plan.paths)
      if (!std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value))
        for (const auto& output : entry.target.output_paths()) entries_.emplace(util::ascii_lowercase(output.as_str()), &entry);
    for (const auto& directory : shape.replaced)
      if (const auto parsed = model::game_path::GamePath::parse(directory)) replaced_.push_back(*parsed);
  }

  std::expected<void, error::MergeError> run() {
    timing::timed_stage("unresolved_calls: staged files", [&] { read_staged_files(); });
    timing::timed_stage("unresolved_calls: loaded definitions", [&] { build_workspace(); });
    timing::timed_stage("unresolved_calls: modifiers", [&] { read_modifiers(); });
    SemanticIndex own = timing::timed_stage("unresolved_calls: merged files", [&] { return index_of(merged_); });
    for (;;) {
      std::map<std::string, std::vector<CallSite>> by_file;
      for (const SymbolReference* call : game::eu4::analysis::unresolved_calls_against(own, workspace_))
        by_file[call->path.str()].push_back({{call->kind, call->name}, call->line});
      add_lost_modifiers(own, by_file);
      std::vector<std::string> rewritten;
      for (const auto& [path, calls] : by_file)
        if (KELM_TRY(fall_back_in(path, calls))) rewritten.push_back(path);
      if (rewritten.empty()) return {};
      // The playset's version of a definition may lack what the merged one defined and others
      // call: the rewritten files are read again, until no fallback takes anything away. Each
      // round gives at least one definition the playset's version, and none falls back twice,
      // so the rounds end.
      const std::set<std::string_view> gone(rewritten.begin(), rewritten.end());
      const auto in_gone = [&](const auto& record) { return gone.contains(record.path.view()); };
      std::erase_if(own.symbol_definitions, in_gone);
      std::erase_if(own.symbol_references, in_gone);
      std::erase_if(own.resource_references, in_gone);
      std::erase_if(own.scalar_assignments, in_gone);
      std::erase_if(own.key_usages, in_gone);
      own.append(index_of(rewritten));
      for (const std::string& path : rewritten)
        if (const auto names = staged_modifiers_.find(path); names != staged_modifiers_.end())
          names->second = staged_names(path);
    }
  }

 private:
  // Each script file of the staging root is either as the playset loads it (a mod's copy, whose
  // definitions the mod's records give) or the merge's own text, which is read here.
  void read_staged_files() {
    std::set<std::string> generated;
    for (const auto& path : records_.outputs.generated) generated.insert(util::ascii_lowercase(path));
    struct Staged {
      std::string path;
      const InventoryContributor* copy = nullptr;  // the copy the playset loads there
      bool as_copied = false;
    };
    std::vector<Staged> scripts;
    for (std::string_view folder : kCallingFolders) {
      const fs::path root = context_.staging_root() / folder;
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string path = fs::relative(it->path(), context_.staging_root()).generic_string();
        std::string lower = util::ascii_lowercase(path);
        if (names_a_script_file(path)) {
          const auto documents = documents_.find(lower);
          const auto* copy = documents == documents_.end() ? nullptr : loaded_mod_copy(*documents->second);
          if (game::eu4::analysis::in_modifier_folder(lower)) staged_modifiers_.emplace(path, std::set<std::string>{});
          scripts.push_back({std::move(path), copy, copy != nullptr && !generated.contains(lower)});
        }
        staged_.insert(std::move(lower));
      }
    }
    // A file the merge wrote may still be byte for byte the copy the playset loads.
    tbb::parallel_for(std::size_t{0}, scripts.size(), [&](std::size_t i) {
      Staged& s = scripts[i];
      if (s.copy != nullptr && !s.as_copied)
        s.as_copied = same_bytes(context_.staging_root() / s.path, s.copy->root / s.copy->path);
    });
    for (Staged& s : scripts) {
      if (s.as_copied) copies_.emplace(util::ascii_lowercase(s.path), s.copy->contributor);
      else merged_.push_back(std::move(s.path));
    }
  }

  // Whether an output at the path or a replaced folder hides a base game file; asked once a file.
  bool hidden_from_base(std::string_view path) {
    const auto known = hidden_.find(path);
    if (known != hidden_.end()) return known->second;
    bool hidden = staged_.contains(util::ascii_lowercase(path));
    if (const auto parsed = model::game_path::GamePath::parse(path); !hidden && parsed)
      hidden = std::ranges::any_of(replaced_, [&](const model::game_path::GamePath& directory) {
        return parsed->is_under_components_ignore_case(directory.components());
      });
    hidden_.emplace(std::string(path), hidden);
    return hidden;
  }

  // What the merged mod loads besides its own text: the copied mod files and the base game's
  // files that neither an output at their path nor a replaced folder hides.
  void build_workspace() {
    const auto copied = [&](const auto& record) {
      const auto copy = copies_.find(util::ascii_lowercase(record.path.view()));
      return copy != copies_.end() && record.mod_id == copy->second;
    };
    for (const auto& definition : mods_.records.symbol_definitions)
      if (copied(definition)) workspace_.symbol_definitions.push_back(definition);
    // The names the game knows without a definition (areas, province groups, advisor types) are
    // taken from every input, base game and mods, loaded or not: a name wrongly counted known
    // leaves a merged definition as the merge wrote it, never the other way round.
    workspace_.resource_references = mods_.records.resource_references;
    namespace snapshot = game::eu4::base::snapshot;
    const auto& base = *context_.inventory.base_snapshot;
    snapshot::for_each_symbol_definition(base, [&](const snapshot::BaseSymbolDefinition& d) {
      if (hidden_from_base(d.path.view())) return;
      SymbolDefinition& out = workspace_.symbol_definitions.emplace_back();
      out.kind = d.kind;
      out.id = d.id;
      out.module = d.module;
      out.name = d.name;
      out.path = d.path;
      out.line = d.line;
      out.column = d.column;
    });
    snapshot::for_each_resource_reference(base, [&](const snapshot::BaseResourceReference& r) {
      if (!r.kind.view().ends_with("_definition")) return;
      workspace_.resource_references.push_back({.kind = r.kind, .value = r.value, .path = r.path, .line = r.line,
                                                .column = r.column});
    });
  }

  std::set<std::string> staged_names(const std::string& path) const {
    auto text = read_text(context_.staging_root() / path);
    if (!text) return {};
    const auto names = top_level_names(parsed_text(path, std::move(*text)));
    return {names.begin(), names.end()};
  }

  // The modifiers the merged mod loads (its modifier files and the base game's it does not hide),
  // and where the inputs define each modifier, a mod's definition before the base game's.
  void read_modifiers() {
    std::vector<std::string> staged;
    for (const auto& [path, names] : staged_modifiers_) staged.push_back(path);
    std::vector<std::set<std::string>> read(staged.size());
    tbb::parallel_for(std::size_t{0}, staged.size(), [&](std::size_t i) { read[i] = staged_names(staged[i]); });
    for (std::size_t i = 0; i < staged.size(); ++i) staged_modifiers_[staged[i]] = std::move(read[i]);

    for (const auto& [path, contributors] : documents_) {
      if (!game::eu4::analysis::in_modifier_folder(path) || !names_a_script_file(path)) continue;
      for (const InventoryContributor& c : *contributors) {
        if (c.is_merge_base) continue;
        const SharedFile tree = tree_of(&c);
        if (tree == nullptr) continue;
        const bool loaded_base = c.is_base_game && !hidden_from_base(c.path);
        for (std::string& name : top_level_names(*tree)) {
          if (loaded_base) base_modifiers_.insert(name);
          auto [site, added] = modifier_sites_.try_emplace(std::move(name), DefinitionSite{c.contributor, c.path, c.is_base_game});
          if (!added && site->second.base_game && !c.is_base_game) site->second = {c.contributor, c.path, false};
        }
      }
    }
  }

  // The modifiers the merge's own files name that an input defines and the merged mod does not
  // load. A name no input defines (a timer added with `hidden = yes`) is not the merge's doing.
  void add_lost_modifiers(const SemanticIndex& own, std::map<std::string, std::vector<CallSite>>& by_file) const {
    std::set<std::string_view> loaded(base_modifiers_.begin(), base_modifiers_.end());
    for (const auto& [path, names] : staged_modifiers_) loaded.insert(names.begin(), names.end());
    for (const auto& assignment : own.scalar_assignments) {
      auto name = modifier_named(own, assignment);
      if (!name || loaded.contains(*name) || !modifier_sites_.contains(*name)) continue;
      by_file[assignment.path.str()].push_back({{std::nullopt, std::move(*name)}, assignment.line});
    }
  }

  SemanticIndex index_of(const std::vector<std::string>& paths) const {
    std::vector<std::optional<ParsedScriptFile>> read(paths.size());
    tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
      if (auto text = read_text(context_.staging_root() / paths[i])) read[i] = parsed_text(paths[i], std::move(*text));
    });
    std::vector<ParsedScriptFile> files;
    files.reserve(paths.size());
    for (auto& file : read)
      if (file) files.push_back(std::move(*file));
    return game::eu4::script::build_semantic_index(std::move(files));
  }

  using SharedFile = std::shared_ptr<const ParsedScriptFile>;
  SharedFile tree_of(const InventoryContributor* contributor) const {
    if (contributor == nullptr) return nullptr;
    auto tree = context_.inventory.semantic_snapshot_inputs.verified_ast(input::resolve::contributor_file(*contributor));
    return tree ? *tree : nullptr;
  }

  // Where the playset defines what a call names, and which copy of that file the merged mod
  // loads instead: "a definition that b's common/x.txt does not have".
  std::string lost_definition(const Call& call) const {
    std::optional<DefinitionSite> site;
    if (call.kind) {
      const auto found = std::ranges::find_if(mods_.records.symbol_definitions,
                                              [&](const SymbolDefinition& d) { return answers(d, call); });
      if (found != mods_.records.symbol_definitions.end()) site = {found->mod_id.str(), found->path.str(), false};
    } else if (const auto found = modifier_sites_.find(call.name); found != modifier_sites_.end()) {
      site = found->second;
    }
    if (!site) return "a definition that no mod has";
    if (site->base_game) return fmt::format("a definition (the base game's {}) that the merged mod does not keep", site->path);
    const auto documents = documents_.find(util::ascii_lowercase(site->path));
    const InventoryContributor* loaded = documents == documents_.end() ? nullptr : loaded_mod_copy(*documents->second);
    if (loaded != nullptr && loaded->contributor != site->mod)
      return fmt::format("a definition that {}'s {} does not have", loaded->contributor, site->path);
    return fmt::format("a definition ({}'s {}) that the merged mod does not keep", site->mod, site->path);
  }

  // Falls back the definitions of one merged file whose unresolved calls their playset version
  // does not make; true when the file was rewritten.
  std::expected<bool, error::MergeError> fall_back_in(const std::string& path,
                                                      const std::vector<CallSite>& calls) {
    const std::string lower = util::ascii_lowercase(path);
    const auto entry = entries_.find(lower);
    const auto documents = documents_.find(lower);
    if (entry == entries_.end() || documents == documents_.end()) return false;
    const InventoryContributor* loaded = loaded_mod_copy(*documents->second);
    const SharedFile playset = tree_of(loaded);
    const auto text = read_text(context_.staging_root() / path);
    if (playset == nullptr || !text) return false;
    const ParsedScriptFile merged = parsed_text(path, *text);
    const DefinitionLabeler label_of = backend::definition_labeler(policies_at(path));

    std::map<DefinitionAddress, std::vector<Call>> by_definition;
    for (const CallSite& site : calls)
      if (const auto address = definition_at(merged.ast.statements, site.line, contained_definitions(path), label_of))
        by_definition[*address].push_back(site.call);
    std::vector<std::pair<const InventoryContributor*, SharedFile>> mod_copies;
    for (const auto& c : *documents->second)
      if (!c.is_base_game && !c.is_merge_base) mod_copies.emplace_back(&c, tree_of(&c));

    std::vector<DefinitionAddress> addresses;
    std::vector<std::pair<std::string, model::merge::LeafConflictDetail>> listed;  // what was lost, by whom
    for (auto& [address, wanted] : by_definition) {
      const std::set<Call> kept = calls_of(playset.get(), address, path, label_of);
      std::erase_if(wanted, [&](const Call& call) { return kept.contains(call); });
      std::ranges::sort(wanted);
      wanted.erase(std::ranges::unique(wanted).begin(), wanted.end());
      if (wanted.empty() || !fallen_back_.emplace(lower, address).second) continue;
      addresses.push_back(address);
      listed.push_back(lost_calls(path, address, wanted, mod_copies, label_of));
    }
    if (addresses.empty()) return false;

    // Each definition takes the version kelm.toml names for it, else the playset's.
    std::vector<const InventoryContributor*> sources;
    for (const DefinitionAddress& address : addresses) sources.push_back(decided_copy(path, address, mod_copies));
    std::vector<AstStatement> statements(merged.ast.statements.begin(), merged.ast.statements.end());
    const SharedFile base = tree_of(base_game_copy(*documents->second));
    std::vector<backend::FallbackStatements> held;  // the files the statements point into
    std::map<const InventoryContributor*, std::vector<DefinitionAddress>> by_source;
    for (std::size_t i = 0; i < addresses.size(); ++i) by_source[sources[i] ? sources[i] : loaded].push_back(addresses[i]);
    for (const auto& [source, wanted] : by_source) {
      const SharedFile tree = source == loaded ? playset : tree_of(source);
      auto replaced = backend::playset_winner_statements(std::move(statements), wanted, base.get(),
                                                         {{source->contributor, tree.get(), source->precedence}},
                                                         backend::FallbackRule::WholeFile, label_of);
      if (!replaced) {
        // The file repeats a definition's name: which of its copies to give back cannot be told.
        for (const auto& [what, leaf] : listed)
          records_.report.warnings.push_back(
              fmt::format("{}; the merged version stays: the file repeats the definition's name", what));
        return false;
      }
      statements = std::move(replaced->statements);
      held.push_back(std::move(*replaced));
    }
    if (shape_.drop_unread_decimals) numeric::normalize_numeric_values(path, statements, game::eu4::cwt::cwt_query());
    const std::string emitted = game::eu4::script::emit::emit_statements_with_indent(statements, shape_.indent);
    KELM_TRY_VOID(stage_text_file(context_.staging_root() / path,
                                  game::eu4::text::encode_paradox_text(emitted).view()));
    for (std::size_t i = 0; i < listed.size(); ++i) {
      auto& [what, leaf] = listed[i];
      if (sources[i] != nullptr) {
        KELM_TRY_VOID(record_decided(path, *entry->second, what, std::move(leaf), sources[i]->contributor));
        continue;
      }
      std::string reason = fmt::format("{}; kept {}'s version", what, loaded->contributor);
      if (KELM_TRY(review::keep_playset_definitions(records_.review, *entry->second, reason)))
        ++records_.report.manual_conflict_count;
      std::string definition = leaf.address_key;
      records_.report.conflict_resolutions.push_back({.path = path,
                                                      .reason = std::move(reason),
                                                      .deferred_reason = model::merge::DeferredUnitReason::NeedsUserChoice,
                                                      .kind = std::nullopt,
                                                      .leaf_conflicts = {std::move(leaf)},
                                                      .fallbacks = {{std::move(definition), loaded->contributor}}});
    }
    return true;
  }

  // The mod copy whose version of the definition the modder chose: in kelm.toml (`match =
  // "<file>::<definition>"` with `prefer_mod`) or at a question of this run; none when neither
  // names one of the file's mod copies.
  const InventoryContributor* decided_copy(
      const std::string& path, const DefinitionAddress& address,
      const std::vector<std::pair<const InventoryContributor*, SharedFile>>& mod_copies) const {
    const auto rule = context_.resolutions.lookup(path, "", address.name());
    const auto chosen = [&](const InventoryContributor& copy) {
      if (rule && rule->kind == project::ResolutionDecision::Kind::PreferMod) return copy.contributor == rule->text;
      // An answer given at a question of this run, which the run's rules do not hold yet.
      const std::string answered = backend::answered_choice_rationale(address, copy.contributor);
      return std::ranges::any_of(records_.report.handler_resolutions, [&](const auto& record) {
        return record.path == path && record.action == "prefer_mod" && record.rationale == answered;
      });
    };
    for (const auto& [copy, tree] : mod_copies)
      if (tree != nullptr && chosen(*copy)) return copy;
    return nullptr;
  }

  // A definition the modder decided: listed as information, with the decision, and asked no more.
  std::expected<void, error::MergeError> record_decided(const std::string& path, const MergePlanEntry& entry,
                                                        const std::string& what, model::merge::LeafConflictDetail leaf,
                                                        const std::string& mod) {
    std::string reason = fmt::format("{}; wrote {}'s version, as kelm.toml decides", what, mod);
    KELM_TRY_VOID(review::append_unit_note(records_.review, entry, reason));
    records_.report.handler_resolutions.push_back({path, "prefer_mod", mod, reason});
    records_.report.conflict_resolutions.push_back({.path = path,
                                                    .reason = std::move(reason),
                                                    .deferred_reason = model::merge::DeferredUnitReason::Information,
                                                    .kind = std::nullopt,
                                                    .leaf_conflicts = {std::move(leaf)},
                                                    .fallbacks = {}});
    return {};
  }

  // "missions/x.txt `series`: a's calls of `t` need a definition that b's common/y.txt does not
  // have", with the calling mods as the conflict's contributors.
  std::pair<std::string, model::merge::LeafConflictDetail> lost_calls(
      const std::string& path, const DefinitionAddress& address, const std::vector<Call>& wanted,
      const std::vector<std::pair<const InventoryContributor*, SharedFile>>& mod_copies,
      const DefinitionLabeler& label_of) const {
    model::merge::LeafConflictDetail leaf;
    leaf.address_key = address.name();
    std::vector<std::set<Call>> made;
    for (const auto& copy : mod_copies) made.push_back(calls_of(copy.second.get(), address, path, label_of));
    std::vector<std::string> clauses;
    for (const Call& call : wanted) {
      std::vector<std::string> callers;
      for (std::size_t i = 0; i < mod_copies.size(); ++i) {
        const InventoryContributor* contributor = mod_copies[i].first;
        if (!made[i].contains(call)) continue;
        callers.push_back(contributor->contributor);
        if (std::ranges::none_of(leaf.contributors, [&](const auto& c) { return c.mod_id == contributor->contributor; })) {
          const auto version = shape_.mod_versions.find(contributor->contributor);
          leaf.contributors.push_back({contributor->contributor,
                                       version == shape_.mod_versions.end() ? std::string("unknown") : version->second,
                                       contributor->precedence});
        }
      }
      clauses.push_back(fmt::format("{} {} `{}` need {}", possessive(callers),
                                    call.kind ? "calls of" : "uses of the modifier", call.name, lost_definition(call)));
    }
    return {fmt::format("{} `{}`: {}", path, address.name(), fmt::join(clauses, "; ")), std::move(leaf)};
  }

  const UnitRunContext& context_;
  UnitRunRecords& records_;
  const ModDefinitions& mods_;
  const LoadedMergeShape& shape_;
  std::map<std::string, const std::vector<InventoryContributor>*> documents_;  // by lower-case path
  std::map<std::string, const MergePlanEntry*> entries_;                        // file units by lower-case output
  std::vector<model::game_path::GamePath> replaced_;
  std::set<std::string> staged_;                 // every staged file below the calling folders, lower case
  std::map<std::string, std::string> copies_;    // lower-case path to the mod whose copy stands there
  std::vector<std::string> merged_;              // the merge's own script files
  std::map<std::string, bool, std::less<>> hidden_;  // base game paths an output hides, as asked
  SemanticIndex workspace_;
  std::set<std::pair<std::string, DefinitionAddress>> fallen_back_;  // lower-case path and definition
  std::map<std::string, std::set<std::string>> staged_modifiers_;  // the names of each staged modifier file
  std::set<std::string> base_modifiers_;                           // those of the base game's loaded files
  std::map<std::string, DefinitionSite, std::less<>> modifier_sites_;  // where an input defines each modifier
};

}  // namespace

ModDefinitions take_mod_definitions(input::resolve::InputInventory& inventory) {
  ModDefinitions out;
  for (auto& snapshot : inventory.mod_snapshots) {
    if (!snapshot) continue;
    auto& index = snapshot->semantic_index;
    std::ranges::move(index.symbol_definitions, std::back_inserter(out.records.symbol_definitions));
    index.symbol_definitions.clear();
    // Only names that stand for themselves in a call: an advisor type, an institution, an area.
    for (auto& reference : index.resource_references)
      if (reference.kind.view().ends_with("_definition")) out.records.resource_references.push_back(std::move(reference));
  }
  return out;
}

std::expected<void, error::MergeError> keep_playset_versions_of_unresolved_calls(
    const UnitRunContext& context, UnitRunRecords& records, const model::merge::MergePlanResult& plan,
    const ModDefinitions& mods, const LoadedMergeShape& shape) {
  // Without the base game's definitions every call into it would look unresolved.
  if (!context.inventory.base_snapshot || !context.options.game_base) return {};
  if (context.options.scope != model::merge::MergeReportScope::FullProductMerge) return {};
  return UnresolvedCallPass(context, records, plan, mods, shape).run();
}

}  // namespace kelm::merge::output::materialize
