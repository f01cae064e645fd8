/*
 * Turns the embedded catalogue text into one process-wide index of built-in names and answers
 * membership questions from it. The text passes through the strict JSON reader, then
 * read_builtin_catalog checks types and copies the lists in document order, and
 * index_builtin_catalog sorts them and builds the lookup sets. The first call of catalog() runs
 * this chain and keeps the result in a static, which the accessors at the end share. Errors travel
 * up as text in std::expected until catalog(), where an unreadable document becomes an assertion
 * failure.
 */
#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <mutex>

#include "kelm/game/eu4/base/data/embedded_documents.h"
#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/model/scope/base_scope.h"
#include "kelm/util/ascii.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::base::builtin {

namespace {

using nlohmann::json;
using data::json_path_text;
using data::JsonPath;

// A root key listed here may appear once only; a repeated root key outside the list keeps its
// later value. The spellings must match the keys read_builtin_catalog looks up, or a repeat of
// that field would pass unnoticed.
constexpr std::array<std::string_view, 10> kCatalogFields = {
    "reserved_keywords",      "contextual_keywords",  "alias_keywords",    "base_scopes",
    "builtin_triggers",       "builtin_effects",      "builtin_scope_changers",
    "builtin_iterators",      "builtin_special_blocks", "game_only_candidates"};

// The lists whose elements are objects with a `name`. The three keyword lists are left out because
// their elements are plain strings, which have no member keys to repeat.
constexpr std::array<std::string_view, 6> kSymbolLists = {
    "builtin_triggers",  "builtin_effects",        "builtin_scope_changers",
    "builtin_iterators", "builtin_special_blocks", "game_only_candidates"};

bool one_of(std::string_view key, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// The path is that of the object holding the key, so its depth picks the rule. A second `name`
// inside an element of builtin_effects arrives with the path builtin_effects, # (size 2) and is an
// error; any other key repeated in that element is let through.
bool repeated_catalog_field(JsonPath path, std::string_view key) {
  if (path.empty()) return one_of(key, kCatalogFields);
  if (path.size() == 1 && path[0] == "base_scopes") return key == "country" || key == "province";
  if (path.size() == 2 && path[1] == "#" && one_of(path[0], kSymbolLists)) return key == "name";
  return false;
}

// Returns the unexpected wrapper itself, so readers with different value types can all return it
// directly.
std::unexpected<std::string> type_error(std::string_view where, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type at {}: expected {}", where, expected));
}

std::expected<std::string, std::string> read_string(const json& value, std::string_view where) {
  if (!value.is_string()) return type_error(where, "a string");
  return value.get<std::string>();
}

// A missing key gives an empty list, but a key that is present must hold an array: null is an
// error, not an empty list.
std::expected<std::vector<std::string>, std::string> read_string_list(const json& root, std::string_view key) {
  std::vector<std::string> out;
  const auto it = root.find(key);
  if (it == root.end()) return out;
  if (!it->is_array()) return type_error(fmt::format("/{}", key), "an array of strings");
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    // The position goes into the error place, so a number as the third element of alias_keywords
    // is reported at /alias_keywords/2.
    auto s = read_string((*it)[i], fmt::format("/{}/{}", key, i));
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// Only `name` is kept from each symbol object; its other members are neither checked nor stored.
// One bad element fails the whole list.
std::expected<std::vector<BuiltinSymbol>, std::string> read_symbol_list(const json& root, std::string_view key) {
  std::vector<BuiltinSymbol> out;
  const auto it = root.find(key);
  if (it == root.end()) return out;
  if (!it->is_array()) return type_error(fmt::format("/{}", key), "an array of symbol objects");
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& symbol = (*it)[i];
    const std::string where = fmt::format("/{}/{}", key, i);
    if (!symbol.is_object()) return type_error(where, "a symbol object");
    const auto name = symbol.find("name");
    if (name == symbol.end()) return std::unexpected(fmt::format("missing field `name` at {}", where));
    auto s = read_string(*name, where + "/name");
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(BuiltinSymbol{std::move(*s)});
  }
  return out;
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
  // unique drops only neighbouring equals, so the sort has to come first. Equality is by exact
  // bytes: Owner and owner would both stay in the list, though name_set folds them into one entry.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.shrink_to_fit();
  return names;
}

std::vector<std::string> sorted_unique_names(std::vector<BuiltinSymbol> symbols) {
  std::vector<std::string> names;
  names.reserve(symbols.size());
  for (auto& symbol : symbols) names.push_back(std::move(symbol.name));
  return sorted_unique(std::move(names));
}

}  // namespace

// Names that differ only in ASCII case become one entry, so a set can be smaller than the list it
// came from.
NameSet name_set(std::span<const std::string> names) {
  NameSet set;
  set.reserve(names.size());
  for (const auto& name : names) set.insert(util::ascii_lowercase(name));
  return set;
}

bool contains_name(const NameSet& set, std::string_view name) {
  // The set holds lowercase names, so this probe settles any name without ASCII capitals.
  if (!set.empty() && set.find(name) != set.end()) return true;
  // Only a name with a capital can still match after a miss. For Add_Prestige the first probe
  // misses, the capital A is found, and the lowercased add_prestige is probed below.
  if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return false;
  return !set.empty() && set.find(util::ascii_lowercase(name)) != set.end();
}

std::expected<BuiltinCatalog, std::string> read_builtin_catalog(std::string_view text) {
  auto parsed = data::parse_strict_json(text, repeated_catalog_field);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const json& root = *parsed;
  // Well-formed JSON can still be a bare number or an array, and the lookups by key below need an
  // object.
  if (!root.is_object()) return type_error("/", "an object");

  BuiltinCatalog catalog;
  const auto scopes = root.find("base_scopes");
  if (scopes == root.end()) return std::unexpected(std::string("missing field `base_scopes`"));
  if (!scopes->is_object()) return type_error("/base_scopes", "an object");
  // Each pair joins a field name to the place its value is stored. The first failure returns at
  // once and the half-filled catalogue is dropped.
  for (const auto& [field, target] : {std::pair{"country", &catalog.base_scopes.country},
                                      std::pair{"province", &catalog.base_scopes.province}}) {
    const auto it = scopes->find(field);
    if (it == scopes->end()) return std::unexpected(fmt::format("missing field `{}` at /base_scopes", field));
    auto s = read_string(*it, fmt::format("/base_scopes/{}", field));
    if (!s) return std::unexpected(std::move(s.error()));
    *target = std::move(*s);
  }

  // The order of the pairs decides which fault is reported when several lists are bad; it has no
  // effect on a good document.
  for (const auto& [key, target] : {std::pair{"reserved_keywords", &catalog.reserved_keywords},
                                    std::pair{"contextual_keywords", &catalog.contextual_keywords},
                                    std::pair{"alias_keywords", &catalog.alias_keywords}}) {
    auto list = read_string_list(root, key);
    if (!list) return std::unexpected(std::move(list.error()));
    *target = std::move(*list);
  }
  for (const auto& [key, target] : {std::pair{"builtin_triggers", &catalog.builtin_triggers},
                                    std::pair{"builtin_effects", &catalog.builtin_effects},
                                    std::pair{"builtin_scope_changers", &catalog.builtin_scope_changers},
                                    std::pair{"builtin_iterators", &catalog.builtin_iterators},
                                    std::pair{"builtin_special_blocks", &catalog.builtin_special_blocks},
                                    std::pair{"game_only_candidates", &catalog.game_only_candidates}}) {
    auto list = read_symbol_list(root, key);
    if (!list) return std::unexpected(std::move(list.error()));
    *target = std::move(*list);
  }
  return catalog;
}

// Takes the catalogue by value and moves its lists out, so a caller that is done with it should
// pass it with std::move to avoid copying.
BuiltinCatalogIndex index_builtin_catalog(BuiltinCatalog catalog) {
  BuiltinCatalogIndex index;
  index.base_scopes = std::move(catalog.base_scopes);
  index.reserved_keywords = sorted_unique(std::move(catalog.reserved_keywords));
  index.contextual_keywords = sorted_unique(std::move(catalog.contextual_keywords));
  index.alias_keywords = sorted_unique(std::move(catalog.alias_keywords));
  index.trigger_names = sorted_unique_names(std::move(catalog.builtin_triggers));
  index.effect_names = sorted_unique_names(std::move(catalog.builtin_effects));
  index.scope_changer_names = sorted_unique_names(std::move(catalog.builtin_scope_changers));
  index.iterator_names = sorted_unique_names(std::move(catalog.builtin_iterators));
  index.special_block_names = sorted_unique_names(std::move(catalog.builtin_special_blocks));

  index.game_only_candidate_set.reserve(catalog.game_only_candidates.size());
  // The candidates get a lookup set but no sorted name list, so they are read straight from the
  // catalogue, which has not been moved from here.
  for (const auto& symbol : catalog.game_only_candidates) {
    index.game_only_candidate_set.insert(util::ascii_lowercase(symbol.name));
  }
  // These sets are built from the sorted lists above and would be empty if filled before them.
  index.reserved_keyword_set = name_set(index.reserved_keywords);
  index.contextual_keyword_set = name_set(index.contextual_keywords);
  index.alias_keyword_set = name_set(index.alias_keywords);
  index.trigger_set = name_set(index.trigger_names);
  index.effect_set = name_set(index.effect_names);
  index.scope_changer_set = name_set(index.scope_changer_names);
  index.iterator_set = name_set(index.iterator_names);
  index.special_block_set = name_set(index.special_block_names);

  const auto join = [](std::initializer_list<const NameSet*> sets) {
    NameSet joined;
    // Entries are copied, so the single sets stay usable beside the union; a name found in several
    // sets is stored once.
    for (const NameSet* set : sets) joined.insert(set->begin(), set->end());
    return joined;
  };
  // The unions need every single set finished first. The alias keywords belong to neither union.
  index.reserved_or_contextual_set = join({&index.reserved_keyword_set, &index.contextual_keyword_set});
  index.builtin_keyword_set = join({&index.trigger_set, &index.effect_set, &index.scope_changer_set, &index.iterator_set,
                                    &index.special_block_set, &index.game_only_candidate_set});
  return index;
}

const BuiltinCatalogIndex& catalog() {
  // A function-local static: concurrent first callers wait for the one load.
  static const BuiltinCatalogIndex index = [] {
    auto read = read_builtin_catalog(data::builtin_catalog_json());
    if (!read) {
      const std::string message =
          "valid src/packages/kelm/src/kelm/game/eu4/base/data/eu4_builtin_catalog.json catalog: " + read.error();
      // The dereference of `read` below relies on this call not returning, since there is no
      // catalogue to fall back on.
      util::assertion_failed(message.c_str(), "read_builtin_catalog(embedded text)", __FILE__, __LINE__);
    }
    return index_builtin_catalog(std::move(*read));
  }();
  return index;
}

const BuiltinBaseScopes& base_scopes() { return catalog().base_scopes; }

void ensure_base_scopes() {
  // Skips the load of the catalogue when the cell is already filled.
  if (model::scope::base_scopes_initialized()) return;
  const auto& names = base_scopes();
  model::scope::init_base_scopes(names.country, names.province);
}

// The spans view the static index, so they stay valid after the call and must not be used to
// change it. Order is by bytes, which puts capitals before lowercase letters.
std::span<const std::string> reserved_keywords() { return catalog().reserved_keywords; }
std::span<const std::string> contextual_keywords() { return catalog().contextual_keywords; }
std::span<const std::string> alias_keywords() { return catalog().alias_keywords; }
std::span<const std::string> builtin_trigger_names() { return catalog().trigger_names; }
std::span<const std::string> builtin_effect_names() { return catalog().effect_names; }
std::span<const std::string> builtin_scope_changer_names() { return catalog().scope_changer_names; }
std::span<const std::string> builtin_iterator_names() { return catalog().iterator_names; }
std::span<const std::string> builtin_special_block_names() { return catalog().special_block_names; }

// These tests ignore ASCII case, unlike a search in the name lists above, which hold the names as
// written.
bool is_builtin_trigger(std::string_view name) { return contains_name(catalog().trigger_set, name); }
bool is_builtin_effect(std::string_view name) { return contains_name(catalog().effect_set, name); }
bool is_builtin_scope_changer(std::string_view name) { return contains_name(catalog().scope_changer_set, name); }
bool is_builtin_iterator(std::string_view name) { return contains_name(catalog().iterator_set, name); }
bool is_builtin_special_block(std::string_view name) { return contains_name(catalog().special_block_set, name); }
bool is_game_only_candidate(std::string_view name) { return contains_name(catalog().game_only_candidate_set, name); }

}  // namespace kelm::game::eu4::base::builtin
