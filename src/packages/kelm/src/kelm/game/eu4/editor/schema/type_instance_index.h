#pragma once
// The workspace's schema index: values of the rule pack's complex enums and the instance names
// of its root types, as found in the workspace's files. `<type>` and complex-enum references
// are tested against it.

#include "kelm/game/eu4/editor/schema/token_wise_lookup.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelm::game::eu4::editor::schema {

struct TypeInstanceIndex {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <typename V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

  // Sorted by bytes, without duplicates, never empty.
  TextMap<std::vector<std::string>> complex_enum_values;
  // For each list of `complex_enum_values`, built with it.
  TextMap<TokenWiseLookup> complex_enum_lookups;
  // Possibly empty sets.
  TextMap<std::set<std::string, std::less<>>> type_instances;

  // Exact, byte-wise; an unknown type has no instances.
  bool contains(std::string_view type_name, std::string_view instance) const {
    const auto it = type_instances.find(type_name);
    return it != type_instances.end() && it->second.contains(instance);
  }
};

}  // namespace kelm::game::eu4::editor::schema
