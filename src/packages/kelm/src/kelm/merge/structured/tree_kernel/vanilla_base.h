#pragma once
// What a unit expects of the base game's copy of its path, checked against what was loaded.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kelm/game/eu4/script/parsed_script_file.h"

namespace kelm::merge::structured::tree_kernel {

enum class VanillaBaseRequirement : std::uint8_t { Required = 0, KnownAbsent = 1, ExplicitlyDisabled = 2 };

struct VanillaBase {
  struct Present {
    const game::eu4::script::ParsedScriptFile* file;
  };
  struct KnownAbsent {};
  struct ExplicitlyDisabled {};
  // Alternatives in the order of their stored numbers 0, 1, 2.
  std::variant<Present, KnownAbsent, ExplicitlyDisabled> outcome;

  std::uint8_t mode() const { return static_cast<std::uint8_t>(outcome.index()); }
};

std::expected<VanillaBase, std::string> check_vanilla_base(
    const std::optional<game::eu4::script::ParsedScriptFile>& vanilla, VanillaBaseRequirement requirement);

}  // namespace kelm::merge::structured::tree_kernel
