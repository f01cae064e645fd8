#pragma once
// The localisation context of a GUI host: bracketed references starting with From name the
// player as Root, those starting with Root name the host's event target, and the triggers of
// customizable-localisation functions are rewritten like the action's own script.

#include <optional>
#include <string>

#include "kelm/game/eu4/derived_localisation/rebinding.h"
#include "kelm/game/eu4/gui/context/scripted_definitions.h"

namespace kelm::game::eu4::gui::context {

class HostText final : public derived_localisation::Rebinding {
 public:
  // The label is the root name, empty without a root.
  HostText(const ScriptedDefinitions& definitions, std::optional<std::string> root);

  std::optional<std::string> head(std::string_view segment) const override;
  std::vector<script::parser::AstStatement> triggers(std::span<const script::parser::AstStatement> statements) const override;
  std::string_view label() const override { return label_; }

 private:
  std::string label_;
  std::optional<std::string> root_;
  const ScriptedDefinitions& definitions_;
};

}  // namespace kelm::game::eu4::gui::context
