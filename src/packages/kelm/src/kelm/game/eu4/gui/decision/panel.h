#pragma once
// The panel a migrated button sits in: the window or container that groups several actions into
// one decision option.

#include <string>
#include <vector>

namespace kelm::game::eu4::gui::decision {

struct Panel {
  // The game path of the layout file.
  std::string file;
  // The names of the widget chain from the layout's root down to the panel, the panel's own last;
  // never empty.
  std::vector<std::string> names;

  const std::string& own_name() const { return names.back(); }

  friend bool operator==(const Panel&, const Panel&) = default;
};

}  // namespace kelm::game::eu4::gui::decision
