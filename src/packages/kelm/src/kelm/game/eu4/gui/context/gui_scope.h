#pragma once
// The value of one scope in a GUI action: the player, the window's host, a scope reached from
// another, a saved event target, a literal tag or province, or a word left unresolved.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kelm/game/eu4/gui/context/gui_kinds.h"

namespace kelm::game::eu4::gui::context {

struct GuiScope {
  enum class Kind : std::uint8_t { Actor, Host, Derived, EventTarget, Literal, Unresolved };

  Kind kind = Kind::Actor;
  // The host of a `Host` scope.
  HostKind host = HostKind::Actor;
  // The iterator or scope changer key of `Derived` (as written), the name of `EventTarget`, the
  // key of `Literal`, the word of `Unresolved`; empty for the others.
  std::string text;
  // The scope a `Derived` scope was reached from. Scopes never change once built, so copies
  // share their parent chain and still behave as values.
  std::shared_ptr<const GuiScope> parent;

  static GuiScope actor() { return GuiScope{}; }
  static GuiScope host_of(HostKind kind) { return GuiScope{Kind::Host, kind, {}, nullptr}; }
  static GuiScope derived(std::string_view key, GuiScope from) {
    return GuiScope{Kind::Derived, HostKind::Actor, std::string(key), std::make_shared<const GuiScope>(std::move(from))};
  }
  static GuiScope event_target(std::string_view name) { return GuiScope{Kind::EventTarget, HostKind::Actor, std::string(name), nullptr}; }
  static GuiScope literal(std::string_view key) { return GuiScope{Kind::Literal, HostKind::Actor, std::string(key), nullptr}; }
  static GuiScope unresolved(std::string_view word) { return GuiScope{Kind::Unresolved, HostKind::Actor, std::string(word), nullptr}; }

  // Compares the parent chains by value.
  friend bool operator==(const GuiScope& a, const GuiScope& b);
};

}  // namespace kelm::game::eu4::gui::context
