#pragma once
// The index of what the GUI migration needs from the merged mods' files, and the extraction of
// one custom button action as a `Feature`: its widget, the documented window that hosts it, the
// gates of the button and of its scripted ancestors, its effect and tooltip, the scope analysis
// of its script, and the reasons it cannot be migrated. Built once, read only afterwards.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/context/action_context.h"
#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/gui/context/scripted_definitions.h"
#include "kelm/game/eu4/gui/gate.h"
#include "kelm/game/eu4/gui/widget/named_widgets.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui {

// A parsed document handed to the catalogue: its game path and top-level statements.
struct GuiDocument {
  std::string_view path;
  std::span<const script::parser::AstStatement> statements;
};

// One top-level definition block of a custom GUI file.
struct CustomGuiDefinition {
  // The definition type, such as `custom_button`.
  std::string key;
  std::string file;
  std::vector<script::parser::AstStatement> statements;
};

struct Feature {
  std::string widget_file;
  std::vector<widget::WidgetNode> widget_path;
  std::string definition_file;
  std::string host_name;
  context::HostKind host_kind = context::HostKind::Actor;
  // The ancestors' potentials (outermost first), then the button's potential and trigger.
  std::vector<Gate> gates;
  std::vector<script::parser::AstStatement> effect;
  std::vector<context::ScriptedCall> calls;
  std::vector<context::ScopeObservation> observations;
  // Why the action cannot be migrated; empty when nothing stands in the way.
  std::vector<std::string> notes;
  std::optional<std::string> tooltip;
};

class FeatureCatalog {
 public:
  // Layouts and custom GUI files in the order given; scripted files as (game path, text).
  FeatureCatalog(std::span<const GuiDocument> gui_documents, std::span<const GuiDocument> custom_gui_documents,
                 std::span<const context::ScriptedFile> scripted_effect_files,
                 std::span<const context::ScriptedFile> scripted_trigger_files);

  // The one definition named `name`, or why there is not exactly one.
  std::expected<const CustomGuiDefinition*, std::string> definition(std::string_view name) const;

  // The action of the custom button `name`, or why it cannot be extracted.
  std::expected<Feature, std::string> extract(std::string_view name) const;

  const std::vector<widget::WidgetPath>& widgets() const { return widgets_; }
  // Distinct definition names in the order they first appear.
  const std::vector<std::string>& names() const { return names_; }
  const std::map<std::string, std::vector<CustomGuiDefinition>, std::less<>>& definitions() const {
    return definitions_;
  }
  const context::ScriptedDefinitions& scripted() const { return scripted_; }

 private:
  std::expected<const widget::WidgetPath*, std::string> scripted_widget(std::string_view name) const;
  void add_ancestor_gates(const widget::WidgetPath& widget, Feature& feature) const;

  std::vector<widget::WidgetPath> widgets_;
  std::vector<std::string> names_;
  std::map<std::string, std::vector<CustomGuiDefinition>, std::less<>> definitions_;
  context::ScriptedDefinitions scripted_;
};

}  // namespace kelm::game::eu4::gui
