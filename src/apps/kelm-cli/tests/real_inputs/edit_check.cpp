#include "real_inputs/edit_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <utility>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/merge/structured/merge/semantic_noop.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"
#include "kelm/model/game_path/game_path.h"
#include "testing/temp_dir.h"

namespace kelm_cli::testing::real_inputs {
namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::script::parser::AstFile;
using kelm::game::eu4::script::parser::AstStatement;
using Statements = std::vector<const AstStatement*>;

// Each file read and parsed once, however many views of a unit hold it.
class ParsedFiles {
 public:
  const AstFile& get(const fs::path& file) {
    const auto found = parsed_.find(file);
    if (found != parsed_.end()) return found->second;
    const std::string& text =
        texts_.emplace_back(kelm::game::eu4::text::decode_paradox_bytes(kelm::testing::slurp(file)).into_string());
    return parsed_
        .emplace(file, kelm::game::eu4::script::parser::parse_clausewitz_content(file.string(), text).first)
        .first->second;
  }

 private:
  std::deque<std::string> texts_;
  std::map<fs::path, AstFile> parsed_;
};

// The top-level definitions of a set of files, by key, each key with its statements in the order
// the game loads them; a block with an `id` (an event) is keyed by its key and id.
class Definitions {
 public:
  void add(const AstFile& parsed) {
    for (const AstStatement& statement : parsed.statements)
      if (statement.is_assignment()) by_key_[key_of(statement)].push_back(&statement);
  }
  Statements find(const std::string& key) const {
    const auto found = by_key_.find(key);
    return found == by_key_.end() ? Statements{} : found->second;
  }
  const std::map<std::string, Statements>& all() const { return by_key_; }
  // Where a later definition of a key replaces an earlier one, the game keeps only the last.
  void keep_last() {
    for (auto& [key, statements] : by_key_) statements.erase(statements.begin(), statements.end() - 1);
  }

 private:
  static std::string key_of(const AstStatement& statement) {
    std::string key(statement.key());
    if (!statement.value().is_block()) return key;
    for (const AstStatement& item : statement.value().items())
      if (item.is_assignment() && item.key() == "id" && item.value().is_scalar())
        return key + "#" + std::string(item.value().scalar().text());
    return key;
  }

  std::map<std::string, Statements> by_key_;
};

// The files of a folder as the game loads them: by file name, a later source's file replacing an
// earlier one of the same name.
class FolderView {
 public:
  void put(const std::string& name, const fs::path& file) { files_[name] = file; }
  Definitions definitions(ParsedFiles& parsed, bool later_wins) const {
    Definitions out;
    for (const auto& [name, file] : files_) out.add(parsed.get(file));
    if (later_wins) out.keep_last();
    return out;
  }

 private:
  std::map<std::string, fs::path> files_;
};

// Whether the unit's family loads its folder as one module in which a later definition of a key
// replaces every earlier one, in a file or across files, as the game does for governments.
bool later_definition_wins(const std::string& path) {
  const auto game_path = kelm::model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const auto* family = kelm::game::eu4::content::families::eu4().family_for_path(*game_path);
  const auto* module = family != nullptr ? family->definition_module() : nullptr;
  return module != nullptr &&
         module->duplicate_definitions == kelm::game::eu4::content::DuplicateDefinitionsPolicy::LaterDefinitionWins;
}

// The statement as text with each block's entries sorted and numbers in one form. The merge may
// reorder a block's entries (the conditions of a `limit`); an edit that is lost changes this text.
std::string canonical(const AstStatement& statement) {
  std::string text(statement.key());
  text += '=';
  const auto& value = statement.value();
  if (value.is_scalar()) {
    const auto& scalar = value.scalar();
    if (!scalar.is_number()) return text + std::string(scalar.text());
    char number[64];
    std::snprintf(number, sizeof number, "%.10g", std::strtod(std::string(scalar.text()).c_str(), nullptr));
    return text + number;
  }
  std::vector<std::string> entries;
  for (const AstStatement& item : value.items())
    if (!item.is_comment()) entries.push_back(canonical(item));
  std::ranges::sort(entries);
  text += '{';
  for (const std::string& entry : entries) text += entry + ' ';
  return text + '}';
}

std::multiset<std::string> canonicals(const Statements& statements) {
  std::multiset<std::string> out;
  for (const AstStatement* statement : statements) out.insert(canonical(*statement));
  return out;
}

Statements items_of(const AstStatement& statement) {
  Statements out;
  if (!statement.value().is_block()) return out;
  for (const AstStatement& item : statement.value().items())
    if (!item.is_comment()) out.push_back(&item);
  return out;
}

Statements with_key(const Statements& statements, std::string_view key) {
  Statements out;
  for (const AstStatement* statement : statements)
    if (statement->is_assignment() && statement->key() == key && statement->value().is_block()) out.push_back(statement);
  return out;
}

// Whether `result` holds every change that `mod` makes to `base`: what the mod removed is gone
// (at least one copy fewer), what it added or rewrote is there. A block the mod edited inside is
// followed into any block of its key that fits, since other mods' edits may sit beside it.
bool keeps_changes(const Statements& result, const Statements& mod, const Statements& base, std::string* why = nullptr) {
  const auto fail = [&](std::string reason) {
    if (why != nullptr && why->empty()) *why = std::move(reason);
    return false;
  };
  const auto in_result = canonicals(result), in_mod = canonicals(mod), in_base = canonicals(base);
  for (auto it = in_base.begin(); it != in_base.end(); it = in_base.upper_bound(*it))
    if (in_mod.count(*it) < in_base.count(*it) && in_result.count(*it) >= in_base.count(*it))
      return fail("kept what the mod removed: " + it->substr(0, 300));
  auto unmatched = in_result;
  std::map<std::string, std::size_t> seen;
  for (const AstStatement* added : mod) {
    const std::string text = canonical(*added);
    if (++seen[text] <= in_base.count(text)) continue;  // a copy the base already had
    if (const auto at = unmatched.find(text); at != unmatched.end()) {
      unmatched.erase(at);
      continue;
    }
    if (!added->is_assignment() || !added->value().is_block()) return fail("lacks " + text.substr(0, 300));
    // The base block the mod edited: one of the same key, else (a renamed key, a province id
    // changed) any base block, else none.
    Statements bases = with_key(base, added->key());
    const bool new_key = bases.empty();
    if (new_key)
      for (const AstStatement* in_base : base)
        if (in_base->value().is_block()) bases.push_back(in_base);
    std::string inner;
    const auto fits = [&](const AstStatement* in_result) {
      std::string* reason = inner.empty() ? &inner : nullptr;
      if (new_key && keeps_changes(items_of(*in_result), items_of(*added), {}, reason)) return true;
      return std::ranges::any_of(bases, [&](const AstStatement* in_base) {
        return keeps_changes(items_of(*in_result), items_of(*added), items_of(*in_base), reason);
      });
    };
    if (!std::ranges::any_of(with_key(result, added->key()), fits))
      return fail(std::string(added->key()) + "/" + (inner.empty() ? "missing" : inner));
  }
  return true;
}

// Copies of the statements as the merge writes them: the numbers of keys the game reads to three
// fraction digits cut to three, and conditions in the merge's one form (alternatives gathered
// into one disjunction, an `if` inside an `OR` as plain logic). Doing either to merged output
// again changes nothing.
std::deque<AstStatement> as_written(std::string_view path, const Statements& statements) {
  std::vector<AstStatement> copies;
  for (const AstStatement* statement : statements) copies.push_back(*statement);
  kelm::merge::numeric::normalize_numeric_values(path, copies, kelm::game::eu4::cwt::cwt_query());
  const auto& policies = kelm::merge::structured::policy::family_merge_policies(path);
  kelm::merge::structured::trigger_cases::BlockKindMemo kinds{std::string(path)};
  for (const auto mode : {kelm::merge::structured::merge::PredicateMode::Input,
                          kelm::merge::structured::merge::PredicateMode::Output})
    kelm::merge::structured::merge::simplify_trigger_predicates(copies, policies, mode, kinds);
  return {std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end())};
}

Statements pointers(const std::deque<AstStatement>& statements) {
  Statements out;
  for (const AstStatement& statement : statements) out.push_back(&statement);
  return out;
}

// Whether the merged mod's descriptor replaces the family's folder.
bool folder_replaced(const fs::path& out, const std::string& family) {
  return kelm::testing::slurp(out / "descriptor.mod").find("replace_path=\"" + family + "\"") != std::string::npos;
}

// The versions of a lost edit, cut short, for the failure message.
std::string versions_text(const Statements& result, const Statements& base,
                          const std::vector<std::pair<std::string, Statements>>& changers) {
  const auto line = [](std::string_view who, const AstStatement* statement) {
    return "\n  " + std::string(who) + ": " + canonical(*statement).substr(0, 400);
  };
  std::string text;
  for (const AstStatement* statement : result) text += line("merged", statement);
  for (const AstStatement* statement : base) text += line("base game", statement);
  for (const auto& [mod, statements] : changers)
    for (const AstStatement* statement : statements) text += line(mod, statement);
  return text;
}

std::string first_segment(const std::string& address) { return address.substr(0, address.find('/')); }

}  // namespace

ReportNames report_names(const nlohmann::json& report) {
  ReportNames names;
  for (const auto& resolution : report.value("conflict_resolutions", nlohmann::json::array())) {
    const std::string path = resolution["path"];
    auto& definitions = names.definitions[path];
    for (const auto& leaf : resolution.value("leaf_conflicts", nlohmann::json::array())) {
      const std::string address = leaf.value("address_path", "");
      const std::string name = address.empty() ? leaf.value("address_key", "") : first_segment(address);
      definitions.insert(name);
      // The report names an event by its identity ("country_event:flavor_eng.1"); the check keys
      // it by its block and id ("country_event#flavor_eng.1").
      if (const auto colon = name.find(':'); colon != std::string::npos && colon > 0)
        definitions.insert(name.substr(0, colon) + "#" + name.substr(colon + 1));
    }
    for (const auto& fallback : resolution.value("fallbacks", nlohmann::json::array())) {
      if (!fallback.contains("definition")) names.whole_files.insert(path);
      else definitions.insert(first_segment(fallback["definition"].get<std::string>()));
    }
  }
  for (const auto& resolution : report.value("handler_resolutions", nlohmann::json::array()))
    names.whole_files.insert(resolution["path"].get<std::string>());
  return names;
}

std::string EditCheckCounts::summary() const {
  return std::to_string(units) + " units, " + std::to_string(definitions) + " changed definitions (" +
         std::to_string(repeated_keys) + " keys written more than once, compared as ordered lists; " +
         std::to_string(one_version) + " with one version, " + std::to_string(combined) + " combined, " +
         std::to_string(removals) + " removals), " + std::to_string(as_playset_loads) +
         " module definitions whose copies sit side by side as the playset loads them, " +
         std::to_string(named_differences) +
         " differences named in the report";
}

// A definition that one mod alone changed (or that all its changers changed alike) is that version
// in the merged output; one that mods changed differently holds every mod's changes. A definition
// module's output holds only what differs from the game, so a definition absent from it is the
// game's. Any other difference must be one the report names.
std::vector<std::string> lost_edits(const nlohmann::json& unit, const fs::path& out, const ReportNames& named,
                                    EditCheckCounts& counts) {
  const std::string path = unit["path"];
  const auto& policies = kelm::merge::structured::policy::family_merge_policies(path);
  const auto same_one = [&](const AstStatement& a, const AstStatement& b) {
    if (canonical(a) == canonical(b)) return true;
    const auto equal = kelm::merge::structured::merge::compare_review_sources(path, a, b, policies);
    return equal && *equal;
  };
  const auto same = [&](const Statements& a, const Statements& b) {
    if (a == b) return true;  // the same statements: a base definition no mod touched
    return a.size() == b.size() && std::ranges::equal(a, b, [&](auto* x, auto* y) { return same_one(*x, *y); });
  };
  const bool module = unit["kind"] == "definition_module";
  const bool later_wins = module && later_definition_wins(path);
  // A culture file may re-open a group to add or move cultures; the game unites the group's
  // blocks, so a group's blocks are compared as one list of entries.
  const bool reopens_groups = path.starts_with("common/cultures/");
  const auto compared = [&](const std::deque<AstStatement>& statements) {
    if (!reopens_groups) return pointers(statements);
    Statements entries;
    for (const AstStatement& group : statements)
      for (const AstStatement* entry : items_of(group)) entries.push_back(entry);
    return entries;
  };
  // In a module a mod's file hides an earlier mod's file of the same game path, as the game loads
  // them: the earlier mod's definitions there are replaced, not edited. The merge may still combine
  // such a hidden edit with the later one, so a definition that the hidden file changed otherwise
  // counts as changed differently.
  const std::string family = "/" + unit["family"].get<std::string>() + "/";
  const auto game_path = [&](const std::string& source) {
    const auto at = source.rfind(family);
    return at == std::string::npos ? source : source.substr(at);
  };
  std::map<std::string, std::size_t> last_writer;  // game path -> index of the contributor
  for (std::size_t i = 0; i < unit["contributors"].size(); ++i)
    for (const auto& source : unit["contributors"][i]["source_paths"]) last_writer[game_path(source)] = i;

  // Each mod's view is the base game's files with the mod's own over them, as the game loads that
  // mod alone; a per-path unit is one file that each source replaces whole.
  ParsedFiles parsed;
  const auto name_of = [&](const std::string& source) { return module ? game_path(source) : std::string(); };
  FolderView base_view;
  for (const auto& contributor : unit["contributors"])
    if (contributor["is_base_game"])
      for (const auto& source : contributor["source_paths"]) base_view.put(name_of(source), source.get<std::string>());
  std::deque<std::pair<std::string, Definitions>> mods;
  std::deque<Definitions> hidden;
  FolderView playset_view = base_view;
  for (std::size_t i = 0; i < unit["contributors"].size(); ++i) {
    const auto& contributor = unit["contributors"][i];
    if (contributor["is_base_game"]) continue;
    FolderView view = base_view;
    for (const auto& source : contributor["source_paths"]) {
      playset_view.put(name_of(source), source.get<std::string>());
      if (!module || last_writer[game_path(source)] == i) view.put(name_of(source), source.get<std::string>());
      else {
        hidden.emplace_back().add(parsed.get(source.get<std::string>()));
        if (later_wins) hidden.back().keep_last();
      }
    }
    mods.emplace_back(contributor["mod_id"], view.definitions(parsed, later_wins));
  }
  const Definitions base = base_view.definitions(parsed, later_wins);
  // A module keeps every copy of a definition that the game loads: where the mods' files only sit
  // beside each other, the merged copies are the playset's, in its load order.
  const Definitions playset = playset_view.definitions(parsed, later_wins);
  // Below a folder that the merged mod replaces the game loads no base-game file.
  FolderView merged_view = module && !folder_replaced(out, unit["family"]) ? base_view : FolderView{};
  for (const auto& output : unit["output_paths"])
    merged_view.put(module ? "/" + output.get<std::string>() : std::string(), out / output.get<std::string>());
  const Definitions merged = merged_view.definitions(parsed, later_wins);

  // A unit not written (a module that fell back to the playset's files) has no outputs; its
  // report record is at the unit's own path.
  std::set<std::string> names;
  bool whole_file_named = false;
  std::vector<std::string> recorded_at = {path};
  for (const auto& output : unit["output_paths"]) recorded_at.push_back(output.get<std::string>());
  for (const std::string& at : recorded_at) {
    whole_file_named |= named.whole_files.contains(at);
    if (const auto found = named.definitions.find(at); found != named.definitions.end())
      names.insert(found->second.begin(), found->second.end());
  }
  const auto is_named = [&](const std::string& key) {
    return whole_file_named || names.contains(key) || names.contains(key.substr(0, key.find('#')));
  };
  ++counts.units;

  // A mod's file that replaces a base file leaves out what it does not repeat: that is removed.
  std::set<std::string> keys;
  for (const auto& [mod, definitions] : mods)
    for (const auto& [key, statements] : definitions.all()) keys.insert(key);
  for (const auto& [key, statements] : base.all()) keys.insert(key);

  std::vector<std::string> lost;
  for (const std::string& key : keys) {
    const Statements original = base.find(key);
    std::vector<std::pair<std::string, Statements>> changers;
    for (const auto& [mod, definitions] : mods) {
      const Statements version = definitions.find(key);
      if (version.empty() ? original.empty() : same(original, version)) continue;
      changers.emplace_back(mod, version);
    }
    if (changers.empty()) continue;
    ++counts.definitions;
    if (original.size() > 1 || std::ranges::any_of(changers, [](const auto& c) { return c.second.size() > 1; }))
      ++counts.repeated_keys;

    const Statements result = merged.find(key);
    const auto written_result = as_written(path, result);
    const auto written_base = as_written(path, original);
    const auto like_first = [&](const Statements& version) {
      return same(original, version) || same(version, changers[0].second);
    };
    const bool alike = std::ranges::all_of(changers, [&](const auto& c) { return like_first(c.second); }) &&
                       std::ranges::all_of(hidden, [&](const Definitions& h) {
                         return h.find(key).empty() || like_first(h.find(key));
                       });
    const auto accept_named = [&](std::string what) {
      if (module && same(pointers(written_result), pointers(as_written(path, playset.find(key))))) {
        ++counts.as_playset_loads;
        return;
      }
      if (is_named(key)) ++counts.named_differences;
      else lost.push_back(path + ": " + key + ": " + std::move(what) + versions_text(result, original, changers));
    };
    if (alike) {
      ++counts.one_version;
      if (changers[0].second.empty()) ++counts.removals;
      const auto version = as_written(path, changers[0].second);
      const bool kept = same(pointers(written_result), pointers(version)) ||
                        (reopens_groups &&
                         keeps_changes(compared(written_result), compared(version), compared(written_base)));
      if (!kept) accept_named("the edit of " + changers[0].first);
      continue;
    }
    ++counts.combined;
    for (const auto& [mod, statements] : changers) {
      const auto version = as_written(path, statements);
      std::string why;
      if (keeps_changes(compared(written_result), compared(version), compared(written_base), &why)) continue;
      accept_named("the edit of " + mod + " in the merge of " + std::to_string(changers.size()) + " edits (" + why +
                   ")");
      break;
    }
  }
  return lost;
}

}  // namespace kelm_cli::testing::real_inputs
