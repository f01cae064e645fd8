/*
 * Keeps a queue of events ordered by date and runs them one by one against shared flags and
 * country values. Running an event walks its parsed statements: effects change the state, write
 * log lines or queue further events, and triggers read the state to choose branches. A key it does
 * not know goes to the error log and the run carries on. Events must be in the table before run(),
 * which looks them up by id only when their turn comes.
 */
#include "interpreter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace kelm_fake_game {

namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;

// The keys of an event and of its option that describe it rather than act.
constexpr std::array<std::string_view, 8> kEventKeys = {
    "id", "hidden", "is_triggered_only", "title", "desc", "picture", "trigger", "mean_time_to_happen"};
constexpr std::array<std::string_view, 2> kOptionKeys = {"name", "ai_chance"};
constexpr std::array<std::string_view, 1> kConditionKeys = {"limit"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  return std::ranges::find(keys, key) != keys.end();
}

// A block gives an empty string, which country_value_amount then treats as no amount.
std::string text_of(const AstStatement& statement) {
  return statement.value().is_scalar() ? statement.value().scalar().as_text() : std::string();
}

// The country values the examples change and test: `add_prestige = 5` adds to "prestige", and
// the trigger `prestige = 5` holds from 5 up, as in the game.
constexpr std::array<std::string_view, 3> kCountryValues = {"prestige", "treasury", "stability"};

// The whole text must be a number. Otherwise there is no amount, and the callers let the statement
// fall through to unknown_key.
std::optional<double> country_value_amount(const AstStatement& statement) {
  const std::string text = text_of(statement);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_yes(const AstStatement& statement) {
  return statement.value().is_scalar() && statement.value().scalar().is_bool() && statement.value().scalar().flag();
}

}  // namespace

void Interpreter::queue(Date date, std::string tag, std::string id) {
  // The growing order number keeps entries distinct, so the same event queued twice for one date
  // runs twice instead of being merged by the set.
  queue_.insert(Queued{date, next_order_++, std::move(tag), std::move(id)});
}

void Interpreter::run() {
  while (!queue_.empty()) {
    // Copied before the erase, because the event's Scope refers to this tag while it runs. Effects
    // may insert into the queue meanwhile, and the loop picks those entries up too.
    const Queued next = *queue_.begin();
    queue_.erase(queue_.begin());
    run_event(next);
  }
}

void Interpreter::run_event(const Queued& queued) {
  const EventDefinition* event = events_.find(queued.id);
  if (event == nullptr) {
    logs_.error(fmt::format("unknown event `{}` queued for {}", queued.id, queued.tag));
    return;
  }
  const Scope scope{queued.date, queued.tag, event->file};
  const AstStatement* option = nullptr;
  for (const auto& field : event->block->items()) {
    // An event's `trigger` is among the keys passed over, so a queued event runs without it being
    // checked.
    if (field.key() == "immediate") run_effects(field.value().items(), scope, {});
    else if (field.key() == "option" && option == nullptr) option = &field;
    else if (field.is_assignment() && !is_one_of(field.key(), kEventKeys) && field.key() != "option")
      unknown_key(field, scope);
  }
  // Run after the loop so that every `immediate` comes first, even one written below the option.
  // Later options are ignored without an error entry.
  if (option != nullptr) run_effects(option->value().items(), scope, kOptionKeys);
}

void Interpreter::run_effects(Statements effects, const Scope& scope, std::span<const std::string_view> not_effects) {
  // Whether the `if` chain that the current statement may continue has run a branch; none
  // open when the previous statement was not part of a chain.
  enum class Chain { None, Open, Taken } chain = Chain::None;
  for (const auto& effect : effects) {
    if (!effect.is_assignment() || is_one_of(effect.key(), not_effects)) continue;
    const std::string_view key = effect.key();
    const auto items = effect.value().items();
    if (key == "if" || key == "else_if") {
      // Skipped once a branch has run, and also when no `if` came before. The state stays as it
      // is, so a following `else` is judged by the same chain.
      if (key == "else_if" && chain != Chain::Open) continue;
      const auto limit = std::ranges::find_if(items, [](const auto& s) { return s.key() == "limit"; });
      // A missing limit counts as true. For an `if` that fails and an `else_if` that holds, chain
      // goes Open, then Taken, and the `else` is skipped.
      const bool taken = limit == items.end() || all_hold(limit->value().items(), scope);
      // The limit sits among the branch's effects, so it is named here to keep it from being
      // reported as an unknown key.
      if (taken) run_effects(items, scope, kConditionKeys);
      chain = taken ? Chain::Taken : Chain::Open;
      continue;
    }
    if (key == "else") {
      if (chain == Chain::Open) run_effects(items, scope, {});
      chain = Chain::None;
      continue;
    }
    chain = Chain::None;
    if (key == "log") {
      logs_.event_line(scope.date, text_of(effect));
    } else if (key == "set_country_flag") {
      country_flags_[scope.tag].insert(text_of(effect));
    } else if (key == "clr_country_flag") {
      country_flags_[scope.tag].erase(text_of(effect));
    } else if (key == "set_global_flag") {
      global_flags_.insert(text_of(effect));
    } else if (key == "clr_global_flag") {
      global_flags_.erase(text_of(effect));
    } else if (key.starts_with("add_") && is_one_of(key.substr(4), kCountryValues) && country_value_amount(effect)) {
      country_values_[{scope.tag, std::string(key.substr(4))}] += *country_value_amount(effect);
    } else if (key == "hidden_effect") {
      run_effects(items, scope, {});
    } else if (key == "country_event") {
      queue_event(effect.value(), scope);
    } else {
      unknown_key(effect, scope);
    }
  }
}

void Interpreter::queue_event(const AstValue& block, const Scope& scope) {
  std::string id;
  unsigned days = 0;
  for (const auto& field : block.items()) {
    if (field.key() == "id") {
      id = text_of(field);
    } else if (field.key() == "days") {
      const std::string text = text_of(field);
      // Text that does not start with a number leaves days at 0, which queues the event for the
      // current date, behind those already waiting there.
      std::from_chars(text.data(), text.data() + text.size(), days);
    } else if (field.is_assignment()) {
      unknown_key(field, scope);
    }
  }
  queue(add_days(scope.date, days), scope.tag, std::move(id));
}

// An empty block holds, as nothing in it fails.
bool Interpreter::all_hold(Statements triggers, const Scope& scope) {
  bool all = true;
  // Every trigger is evaluated, so that each unknown one is reported, not only the first.
  for (const auto& trigger : triggers)
    if (trigger.is_assignment() && !holds(trigger, scope)) all = false;
  return all;
}

bool Interpreter::holds(const AstStatement& trigger, const Scope& scope) {
  const std::string_view key = trigger.key();
  const auto items = trigger.value().items();
  if (key == "tag") return text_of(trigger) == scope.tag;
  if (key == "always") return is_yes(trigger);
  if (key == "has_global_flag") return global_flags_.contains(text_of(trigger));
  if (key == "has_country_flag") {
    const auto it = country_flags_.find(scope.tag);
    return it != country_flags_.end() && it->second.contains(text_of(trigger));
  }
  if (is_one_of(key, kCountryValues) && country_value_amount(trigger)) {
    const auto it = country_values_.find({scope.tag, std::string(key)});
    // A value never changed counts as 0, so `stability = 0` holds at the start and `stability = 1`
    // does not.
    return (it == country_values_.end() ? 0.0 : it->second) >= *country_value_amount(trigger);
  }
  if (key == "AND") return all_hold(items, scope);
  if (key == "OR" || key == "NOT") {
    // No early exit here either, so unknown keys in later entries are still reported. NOT holds
    // only when none of its entries does: with one true and one false it fails.
    bool any = false;
    for (const auto& inner : items)
      if (inner.is_assignment() && holds(inner, scope)) any = true;
    return key == "OR" ? any : !any;
  }
  unknown_key(trigger, scope);
  // An unknown trigger counts as false, so inside NOT it does not keep the NOT from holding.
  return false;
}

void Interpreter::unknown_key(const AstStatement& statement, const Scope& scope) {
  logs_.error(fmt::format("unknown key `{}` in {} line {}", statement.key(), scope.file, statement.span().start.line));
}

}  // namespace kelm_fake_game
