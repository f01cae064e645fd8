#pragma once
// The repetitive statement shapes of the province picker, one builder per shape. Each is pure:
// texts and numbers in, new statements out. The picker chooses names, ranges and orders; these
// fix the exact statement each one becomes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"

namespace kelm::game::eu4::gui::decision::picker {

// Inclusive; `first > last` is empty.
struct SlotRange {
  std::uint64_t first = 1;
  std::uint64_t last = 0;
};

// A call of the per-slot definition "{prefix}_{base}_s" with `slot` and these parameters.
struct SlotCallDescription {
  std::vector<std::string> parameters;
  std::string prefix;
  std::string base;
};

Statements identifier_assignments(std::span<const TextPair> pairs);
Statements province_flag_triggers(std::span<const std::string> flags);
Statements clear_province_flag_effects(std::span<const std::string> flags);
Statements player_flag_triggers(SlotRange slots);
script::parser::AstStatement player_root_gate(std::uint64_t slot);
script::parser::AstStatement slot_call(const SlotCallDescription& call, std::uint64_t slot);
// `if` for slot 1, `else_if` otherwise: { limit = { ROOT = {...} } call }.
Statements slot_branches(const SlotCallDescription& call, SlotRange slots);
// AND = { ROOT = {...} call } per slot.
Statements slot_conditions(const SlotCallDescription& call, SlotRange slots);

// Entry i fires event "{namespace}.{offset + i + base}" when "{prefix}_has_s" holds its name;
// a non-zero offset continues an earlier chain and so opens no `if`.
struct EventBranches {
  std::size_t offset = 0;
  std::uint64_t base = 0;
  std::string prefix;
  std::string event_namespace;
  std::string test;
};
Statements event_branches(std::span<const std::string> names, const EventBranches& how);

// For k in (start, end]: "{prefix}_visible_{k}" (resp. allowed) = { target = ‹target› }.
Statements target_visibility_triggers(std::string_view prefix, std::string_view target, std::size_t start,
                                      std::size_t end);
Statements target_allowance_triggers(std::string_view prefix, std::string_view target, std::size_t start,
                                     std::size_t end);

script::parser::AstStatement narrowing_option(std::string_view prefix, std::string_view test, std::string_view name,
                                              std::uint64_t level);

std::vector<std::string> slot_flag_names(std::string_view prefix, SlotRange range,
                                         std::span<const std::string> leading = {});
std::vector<std::string> slot_names(std::string_view prefix, SlotRange range, std::span<const std::string> leading);

}  // namespace kelm::game::eu4::gui::decision::picker
