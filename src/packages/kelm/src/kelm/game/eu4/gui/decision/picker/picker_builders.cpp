/*
 * Builds the repeated statements of the picker's script from names, numbers and slot ranges,
 * keeping no state between calls. The small builders for a flag test, a player gate and a slot
 * call are combined by slot_branches and slot_conditions into one block per player slot.
 * event_branches and narrowing_option do the same for events and options. Output order follows
 * input order, and the script's if/else_if chains depend on it.
 */
#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"

#include <fmt/format.h>

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;

namespace {

Statements picker_flag_assignments(std::string_view key, std::span<const std::string> flags) {
  Statements out;
  out.reserve(flags.size());
  for (const std::string& flag : flags) out.push_back(identifier_assignment(key, flag));
  return out;
}

Statements picker_target_triggers(std::string_view prefix, std::string_view kind, std::string_view target,
                                  std::size_t start, std::size_t end) {
  Statements out;
  // `start` is excluded and `end` included: start 2 and end 4 give the suffixes 3 and 4. Testing
  // `start < end` as well keeps the loop from running when start + 1 wraps to 0.
  for (std::size_t k = start + 1; start < end && k <= end; ++k) {
    Statements block;
    block.push_back(identifier_assignment("target", target));
    out.push_back(block_assignment(fmt::format("{}_{}", prefix, fmt::format("{}_{}", kind, k)), std::move(block)));
  }
  return out;
}

}  // namespace

Statements identifier_assignments(std::span<const TextPair> pairs) {
  Statements out;
  out.reserve(pairs.size());
  for (const auto& [key, value] : pairs) out.push_back(identifier_assignment(key, value));
  return out;
}

Statements province_flag_triggers(std::span<const std::string> flags) {
  return picker_flag_assignments("has_province_flag", flags);
}

Statements clear_province_flag_effects(std::span<const std::string> flags) {
  return picker_flag_assignments("clr_province_flag", flags);
}

// One has_country_flag test per player slot, ascending. They are bare siblings, so the block they
// are placed in decides whether one or all must hold.
Statements player_flag_triggers(SlotRange slots) {
  Statements out;
  for (std::uint64_t n = slots.first; n <= slots.last; ++n) {
    out.push_back(identifier_assignment("has_country_flag", player_flag(n)));
    if (n == slots.last) break;  // a range ending at the largest number would never stop
  }
  return out;
}

// Tests the flag on ROOT instead of the current scope, so the gate can sit beside a call that runs
// in another scope, such as a province.
AstStatement player_root_gate(std::uint64_t slot) {
  Statements block;
  block.push_back(identifier_assignment("has_country_flag", player_flag(slot)));
  return block_assignment("ROOT", std::move(block));
}

AstStatement slot_call(const SlotCallDescription& call, std::uint64_t slot) {
  // The slot is a literal number, while the other parameters are passed through from the enclosing
  // definition. Slot 3 with parameter `test` gives { slot = 3 test = $test$ }.
  std::vector<TextPair> pairs{{"slot", fmt::format("{}", slot)}};
  for (TextPair& pair : parameter_pairs(call.parameters)) pairs.push_back(std::move(pair));
  return pairs_assignment(slot_call_key(call.prefix, call.base), pairs);
}

Statements slot_branches(const SlotCallDescription& call, SlotRange slots) {
  Statements out;
  // The branches form one chain, so at most one slot's call runs. A range that starts above 1
  // yields only `else_if` and must follow an `if` the caller has already written.
  for (std::uint64_t n = slots.first; n <= slots.last; ++n) {
    Statements limit;
    limit.push_back(player_root_gate(n));
    Statements block;
    block.push_back(block_assignment("limit", std::move(limit)));
    block.push_back(slot_call(call, n));
    out.push_back(block_assignment(n == 1 ? "if" : "else_if", std::move(block)));
    if (n == slots.last) break;
  }
  return out;
}

Statements slot_conditions(const SlotCallDescription& call, SlotRange slots) {
  Statements out;
  for (std::uint64_t n = slots.first; n <= slots.last; ++n) {
    Statements block;
    // Gate and call share one AND, so a slot's call counts only for the player who holds that
    // slot.
    block.push_back(player_root_gate(n));
    block.push_back(slot_call(call, n));
    out.push_back(block_assignment("AND", std::move(block)));
    if (n == slots.last) break;
  }
  return out;
}

Statements event_branches(std::span<const std::string> names, const EventBranches& how) {
  Statements out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // `$slot$` is passed on from the enclosing definition, so these branches belong inside one
    // that takes a slot parameter.
    const TextPair pairs[] = {{"slot", "$slot$"}, {"test", how.test}, {"name", names[i]}};
    Statements limit;
    limit.push_back(pairs_assignment(fmt::format("{}_{}", how.prefix, fmt::format("{}_s", "has")), pairs));
    Statements block;
    block.push_back(block_assignment("limit", std::move(limit)));
    // The event number follows the position in the whole chain. With base 10, offset 0 and i 2
    // fire event 12; a continuation with offset 3 and i 0 fires event 13.
    block.push_back(country_event(fmt::format("{}.{}", how.event_namespace, how.offset + i + how.base)));
    out.push_back(block_assignment(how.offset + i == 0 ? "if" : "else_if", std::move(block)));
  }
  return out;
}

Statements target_visibility_triggers(std::string_view prefix, std::string_view target, std::size_t start,
                                      std::size_t end) {
  return picker_target_triggers(prefix, "visible", target, start, end);
}

Statements target_allowance_triggers(std::string_view prefix, std::string_view target, std::size_t start,
                                     std::size_t end) {
  return picker_target_triggers(prefix, "allowed", target, start, end);
}

AstStatement narrowing_option(std::string_view prefix, std::string_view test, std::string_view name,
                              std::uint64_t level) {
  Statements trigger;
  // The same name labels the option, is tested by its trigger and is passed to the narrowing call,
  // so what the player reads is what gets applied.
  trigger.push_back(narrowing_trigger(prefix, test, name));
  // `level` travels as text because parameters are pasted into the script; the narrowing
  // definition uses it to form a flag name.
  const TextPair narrow[] = {{"test", std::string(test)}, {"name", std::string(name)}, {"level", fmt::format("{}", level)}};
  Statements block;
  block.push_back(identifier_assignment("name", name));
  block.push_back(block_assignment("trigger", std::move(trigger)));
  block.push_back(pairs_assignment(fmt::format("{}_{}", prefix, "narrow"), narrow));
  return block_assignment("option", std::move(block));
}

std::vector<std::string> slot_flag_names(std::string_view prefix, SlotRange range, std::span<const std::string> leading) {
  // The leading names come first and are taken as they are, without prefix or slot. Leading {x},
  // prefix p and range 1 to 2 give x, p_slot_1_$slot$, p_slot_2_$slot$.
  std::vector<std::string> out(leading.begin(), leading.end());
  for (std::uint64_t j = range.first; j <= range.last; ++j) {
    out.push_back(slot_flag_name(prefix, j));
    if (j == range.last) break;
  }
  return out;
}

std::vector<std::string> slot_names(std::string_view prefix, SlotRange range, std::span<const std::string> leading) {
  // Same order as slot_flag_names, but without the player suffix: p_slot_1, p_slot_2.
  std::vector<std::string> out(leading.begin(), leading.end());
  for (std::uint64_t j = range.first; j <= range.last; ++j) {
    out.push_back(slot_name(prefix, j));
    if (j == range.last) break;
  }
  return out;
}

}  // namespace kelm::game::eu4::gui::decision::picker
