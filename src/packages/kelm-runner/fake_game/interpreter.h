#pragma once
// Runs queued country events: each event's `immediate` block, then its first option, with the
// few effects and triggers that the generated test events and the examples use. There is one
// scope, the country the event runs in; its state is flags and three numbers (prestige,
// treasury, stability), each starting at 0.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "calendar.h"
#include "event_table.h"
#include "game_logs.h"

namespace kelm_fake_game {

class Interpreter {
 public:
  Interpreter(const EventTable& events, GameLogs& logs) : events_(events), logs_(logs) {}

  void queue(Date date, std::string tag, std::string id);
  // Runs the queue in date order, first queued first on one date, until it is empty.
  void run();

 private:
  using Statements = std::span<const kelm::game::eu4::script::parser::AstStatement>;
  struct Queued {
    Date date;
    std::uint64_t order;
    std::string tag;
    std::string id;
    friend bool operator<(const Queued& a, const Queued& b) {
      return a.date != b.date ? a.date < b.date : a.order < b.order;
    }
  };
  // Where a statement runs: the event's date and country, and its file for error entries.
  struct Scope {
    Date date;
    const std::string& tag;
    const std::string& file;
  };

  void run_event(const Queued& queued);
  // Runs a block's effects, passing over the keys that are not effects there.
  void run_effects(Statements effects, const Scope& scope, std::span<const std::string_view> not_effects);
  void queue_event(const kelm::game::eu4::script::parser::AstValue& block, const Scope& scope);
  bool all_hold(Statements triggers, const Scope& scope);
  bool holds(const kelm::game::eu4::script::parser::AstStatement& trigger, const Scope& scope);
  void unknown_key(const kelm::game::eu4::script::parser::AstStatement& statement, const Scope& scope);

  const EventTable& events_;
  GameLogs& logs_;
  std::set<Queued> queue_;
  std::uint64_t next_order_ = 0;
  std::set<std::string, std::less<>> global_flags_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> country_flags_;
  // (tag, value name) -> value
  std::map<std::pair<std::string, std::string>, double> country_values_;
};

}  // namespace kelm_fake_game
