/*
 * Picks the script files that win after layering, parses them and walks their statement trees to
 * collect suspicious places as text entries. The file list comes first, since both the name
 * collection and the walk read from it. The walk records each use of a name the caller listed,
 * whether or not a loaded file defines it; a second pass then erases the entries whose name the
 * same files do define. The entries are plain strings held in sets, so a repeat within one
 * definition counts once and two runs can be compared directly.
 */
#include "real_inputs/script_faults.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/util/ascii.h"
#include "testing/temp_dir.h"

namespace kelm_cli::testing::real_inputs {
namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::script::parser::AstStatement;

constexpr const char* kScriptFolders[] = {"common", "events", "decisions", "missions"};

// Lower case makes files that differ only in letter case share one key, so `Common/A.txt` in a
// layer replaces `common/a.txt` of the base.
std::string game_path_of(const fs::path& file, const fs::path& root) {
  return kelm::util::ascii_lowercase(fs::relative(file, root).generic_string());
}

// The text and the parse result live only until `visit` returns, so a visitor must copy out what
// it keeps.
template <class Visit>
void with_statements(const fs::path& file, Visit visit) {
  const std::string text = kelm::game::eu4::text::decode_paradox_bytes(kelm::testing::slurp(file)).into_string();
  const auto parsed = kelm::game::eu4::script::parser::parse_clausewitz_content(file.string(), text);
  visit(parsed.first.statements);
}

std::string scalar_line(const AstStatement& s) {
  return std::string(s.key()) + " = " + std::string(s.value().scalar().as_text());
}

// The top-level names of the files among `files` whose game path `wanted` accepts.
template <class Wanted>
std::set<std::string> defined_names(const std::vector<fs::path>& files, Wanted wanted) {
  std::set<std::string> out;
  for (const fs::path& file : files) {
    const std::string generic = kelm::util::ascii_lowercase(file.generic_string());
    const auto common = generic.find("/common/");
    if (common == std::string::npos || !wanted(std::string_view(generic).substr(common + 1))) continue;
    with_statements(file, [&](const auto& statements) {
      for (const AstStatement& s : statements)
        if (s.is_assignment()) out.insert(std::string(s.key()));
    });
  }
  return out;
}

// The modifier a statement names: `has_country_modifier = x` or `add_country_modifier = { name = x }`.
std::optional<std::string> modifier_of(const AstStatement& s) {
  using kelm::game::eu4::analysis::ModifierNameForm;
  // The key decides where the name stands. A value of the wrong shape, such as a block where a
  // scalar is expected, gives no name.
  const auto form = kelm::game::eu4::analysis::modifier_name_form(s.key());
  if (form == ModifierNameForm::Value && s.value().is_scalar()) return std::string(s.value().scalar().as_text());
  if (form != ModifierNameForm::NameField || !s.value().is_block()) return std::nullopt;
  for (const AstStatement& c : s.value().items())
    if (c.is_assignment() && c.key() == "name" && c.value().is_scalar()) return std::string(c.value().scalar().as_text());
  return std::nullopt;
}

class FaultWalk {
 public:
  FaultWalk(const std::set<std::string>& callable, const std::set<std::string>& modifiers, ScriptFaults& out)
      : callable_(callable), modifiers_(modifiers), out_(out) {}

  // An `id` child is added to the name to tell apart definitions that share a key: `country_event
  // = { id = my.1 }` becomes `country_event:my.1`.
  void definition(const AstStatement& s) {
    if (!s.is_assignment() || !s.value().is_block()) return;
    std::string name(s.key());
    for (const AstStatement& c : s.value().items())
      if (c.is_assignment() && c.key() == "id" && c.value().is_scalar()) name += ":" + std::string(c.value().scalar().as_text());
    block(s, name);
  }

 private:
  // `at` grows by one `/key` per level, and the part before the first slash stays the definition's
  // name: `country_event:my.1/option/if` reports calls under `country_event:my.1`.
  void block(const AstStatement& s, const std::string& at) {
    const std::string_view key = s.key();
    if (key != "OR" && key != "NOT" && key != "NOR") dead_in(s, at);
    for (const AstStatement& c : s.value().items()) {
      if (!c.is_assignment()) continue;
      const std::string definition = at.substr(0, at.find('/'));
      if (callable_.contains(std::string(c.key()))) out_.unresolved_calls.insert(definition + ": " + std::string(c.key()));
      if (const auto modifier = modifier_of(c); modifier && modifiers_.contains(*modifier))
        out_.unresolved_modifiers.insert(definition + ": " + *modifier);
      if (c.value().is_block()) block(c, at + "/" + std::string(c.key()));
    }
  }

  // With `tag = FRA OR = { tag = FRA tag = ENG }` the line `tag = FRA` is recorded. The direct
  // lines are gathered in a pass of their own because the OR may stand before the condition it
  // repeats.
  void dead_in(const AstStatement& s, const std::string& at) {
    std::set<std::string> direct;
    for (const AstStatement& c : s.value().items())
      if (c.is_assignment() && c.value().is_scalar()) direct.insert(scalar_line(c));
    for (const AstStatement& c : s.value().items()) {
      if (!c.is_assignment() || c.key() != "OR" || !c.value().is_block() || c.value().items().size() < 2) continue;
      for (const AstStatement& alternative : c.value().items())
        if (alternative.is_assignment() && alternative.value().is_scalar() && direct.contains(scalar_line(alternative)))
          out_.dead_alternatives.insert(at + ": " + scalar_line(alternative));
    }
  }

  // References only: the sets and the result must outlive the walk.
  const std::set<std::string>& callable_;
  const std::set<std::string>& modifiers_;
  ScriptFaults& out_;
};

}  // namespace

std::vector<fs::path> loaded_script_files(const fs::path& base, const std::vector<fs::path>& layers) {
  std::map<std::string, fs::path> by_path;
  // The base comes first and the layers follow in load order, so a later assignment to the same
  // key overwrites the earlier file.
  for (const fs::path& root : [&] {
         std::vector<fs::path> all{base};
         all.insert(all.end(), layers.begin(), layers.end());
         return all;
       }())
    for (const char* folder : kScriptFolders) {
      // A layer need not have every folder, and iterating a missing one would throw.
      if (!fs::is_directory(root / folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        if (entry.is_regular_file() && kelm::util::ascii_lowercase(entry.path().extension().string()) == ".txt")
          by_path[game_path_of(entry.path(), root)] = entry.path();
    }
  std::vector<fs::path> out;
  // Map order makes the list sorted by game path, whatever order the directories were read in.
  for (auto& [path, file] : by_path) out.push_back(std::move(file));
  return out;
}

std::set<std::string> scripted_names(const std::vector<fs::path>& files) {
  return defined_names(files, [](std::string_view path) {
    return path.starts_with("common/scripted_triggers/") || path.starts_with("common/scripted_effects/");
  });
}

std::set<std::string> modifier_names(const std::vector<fs::path>& files) {
  return defined_names(files, kelm::game::eu4::analysis::in_modifier_folder);
}

ScriptFaults script_faults(const std::vector<fs::path>& files, const std::set<std::string>& callable,
                           const std::set<std::string>& modifiers) {
  ScriptFaults out;
  FaultWalk walk(callable, modifiers, out);
  for (const fs::path& file : files)
    with_statements(file, [&](const auto& statements) {
      for (const AstStatement& s : statements) walk.definition(s);
    });
  // A call is unresolved only where nothing loaded defines the name.
  const std::set<std::string> defined = scripted_names(files);
  // The name follows the first colon and space. The colon before an id has no space after it, so
  // `country_event:my.1: my_effect` yields `my_effect`.
  std::erase_if(out.unresolved_calls, [&](const std::string& call) {
    return defined.contains(call.substr(call.find(": ") + 2));
  });
  const std::set<std::string> loaded_modifiers = modifier_names(files);
  std::erase_if(out.unresolved_modifiers, [&](const std::string& use) {
    return loaded_modifiers.contains(use.substr(use.find(": ") + 2));
  });
  return out;
}

}  // namespace kelm_cli::testing::real_inputs
