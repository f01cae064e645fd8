#include "kelm/input/inventory/retained_closure.h"

#include <utility>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::input::inventory {
namespace {

namespace content = game::eu4::content;
using model::game_path::GamePath;

using FamilyKey = std::pair<std::string, std::string>;  // (family id, module name)
using Database = std::expected<std::optional<std::string_view>, std::string>;

// The definition-module family of a path and the path's module in it; none for a path of a
// per-path family or of no family.
struct ModuleOf {
  const content::ContentFamilyDescriptor* family = nullptr;
  FamilyKey key;
};

std::optional<ModuleOf> module_of(GamePath path) {
  const content::ContentFamilyDescriptor* family = content::families::eu4().family_for_path(path);
  if (family == nullptr || family->definition_module() == nullptr) return std::nullopt;
  return ModuleOf{family, {std::string(family->id.as_str()), content::module_name_for_descriptor(path, *family)}};
}

Database database_of(const content::RuleFile* rules, GamePath path) {
  if (rules == nullptr) return std::optional<std::string_view>();
  return content::engine_database_for_path(*rules, path);
}

class Closure {
 public:
  explicit Closure(const content::RuleFile* rules) : rules_(rules) {}

  std::expected<void, std::string> retain(GamePath path) {
    if (auto module = module_of(path)) keys_.insert(std::move(module->key));
    auto database = database_of(rules_, path);
    if (!database) return std::unexpected(std::move(database.error()));
    if (*database) databases_.insert(**database);
    return {};
  }

  std::expected<bool, std::string> admits(GamePath path) const {
    auto database = database_of(rules_, path);
    if (!database) return std::unexpected(std::move(database.error()));
    if (*database) return databases_.contains(**database);
    // The engine loads the file by no rule: it belongs with the retained paths only as part of
    // the same definition module, and only when the module's merged output is not itself
    // loaded by an engine rule.
    auto module = module_of(path);
    if (!module) return false;
    auto output = database_of(rules_, *GamePath::parse(module->family->definition_module()->output_path));
    if (!output) return std::unexpected(std::move(output.error()));
    return !*output && keys_.contains(module->key);
  }

 private:
  const content::RuleFile* rules_;
  std::set<FamilyKey> keys_;
  std::set<std::string_view, std::less<>> databases_;
};

}  // namespace

std::expected<std::set<std::string>, std::string> retained_closure(const std::set<std::string>& retained,
                                                                   const std::vector<std::string_view>& candidates,
                                                                   const std::optional<std::string>& game_version) {
  Closure closure(game_version ? content::load_rules_for_version(*game_version) : nullptr);
  for (const std::string& text : retained) {
    // A retained text that is not a game path names no file, so nothing can influence it.
    auto path = GamePath::parse(text);
    if (!path) continue;
    if (auto kept = closure.retain(*path); !kept) return std::unexpected(std::move(kept.error()));
  }
  std::set<std::string> out;
  for (std::string_view text : candidates) {
    auto path = GamePath::parse(text);
    if (!path) continue;
    auto admitted = closure.admits(*path);
    if (!admitted) return std::unexpected(std::move(admitted.error()));
    if (*admitted) out.emplace(text);
  }
  return out;
}

}  // namespace kelm::input::inventory
