// The GUI catalogue, host table and scope analysis over the real inputs under $KELM_REALDATA
// (skipped when unset): the base game's mission preview buttons, every layout file, and every
// scripted effect and trigger of the four inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/files_below.h"
#include "kelm/game/eu4/gui/context/action_context.h"
#include "kelm/game/eu4/gui/feature_catalog.h"
#include "kelm/game/eu4/gui/host/documented_host.h"
#include "kelm/game/eu4/gui/widget/named_widgets.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/util/ascii.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::gui {
namespace {

namespace fs = std::filesystem;

// Each name is a directory directly under $KELM_REALDATA. The tests that loop over them pass over
// a missing one and skip only when none is there.
constexpr const char* kGuiRealInputs[] = {"eu4-vanilla-1.36", "vu-1.37-martyrdom", "missions-expanded-vu",
                                   "grotaclas-bugfixes"};

// Returns an empty path when the variable is unset or empty, or when the input's directory does
// not exist, so callers need a single `empty()` check to cover all three.
fs::path gui_realdata_root(const char* name) {
  const char* root = std::getenv("KELM_REALDATA");
  if (!root || !*root) return {};
  const fs::path p = fs::path(root) / name;
  return fs::is_directory(p) ? p : fs::path();
}

// Decoded texts and parsed files of one input, kept together so that views into them live.
struct LoadedGuiInputs {
  // Paths are relative to the input's root. The vectors run in parallel: `paths[i]` belongs to
  // `texts[i]` and, if parsing was requested, to `parsed[i]`.
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  // Stays empty when the files were loaded with `parse` false.
  std::vector<script::parser::AstFile> parsed;
};

std::string read_decoded_gui_input(const fs::path& file) {
  // Building the string copies the characters out of the view, so the result does not depend on
  // the decoded temporary, which ends with this statement.
  return std::string(text::decode_paradox_bytes(kelm::testing::slurp(file)).view());
}

// Opens each file through the root but records it under its relative path, the form that host
// lookup and the expected file names use. Scripted effects and triggers are loaded with `parse`
// false, since the analysis takes them as text.
LoadedGuiInputs load_gui_inputs(const fs::path& root, const std::vector<std::string>& relative, bool parse) {
  LoadedGuiInputs out;
  for (const std::string& path : relative) {
    out.paths.push_back(path);
    out.texts.push_back(read_decoded_gui_input(root / path));
    // Parses the stored text, not a local copy, so the text has to be in `texts` first.
    if (parse) out.parsed.push_back(script::parser::parse_clausewitz_content(path, out.texts.back()).first);
  }
  return out;
}

std::vector<std::string> gui_input_files_in(const fs::path& root, std::string_view folder, std::string_view extension) {
  std::vector<std::string> out;
  // An input need not have the folder, so a missing one yields an empty list instead of an error.
  // Below, the folder is put back in front of each path found, e.g. `hre.gui` under `interface`
  // becomes `interface/hre.gui`.
  if (!fs::is_directory(root / folder)) return out;
  for (const std::string& path : kelm::testing::files_below(root / folder, {extension}))
    out.push_back(std::string(folder) + "/" + path);
  return out;
}

// Counts over `parsed`, so inputs loaded without parsing yield no documents.
std::vector<GuiDocument> gui_documents_of(const LoadedGuiInputs& files) {
  std::vector<GuiDocument> out;
  for (std::size_t i = 0; i < files.parsed.size(); ++i) out.push_back(GuiDocument{files.paths[i], files.parsed[i].statements});
  return out;
}

// Counts over `texts`, so it works whether or not the files were parsed.
std::vector<context::ScriptedFile> scripted_files_of(const LoadedGuiInputs& files) {
  std::vector<context::ScriptedFile> out;
  for (std::size_t i = 0; i < files.texts.size(); ++i) out.push_back({files.paths[i], files.texts[i]});
  return out;
}

TEST(GuiRealInputs, NamedWidgetsOfEveryLayout) {
  std::size_t inputs = 0;
  for (const char* name : kGuiRealInputs) {
    const fs::path root = gui_realdata_root(name);
    if (root.empty()) continue;
    ++inputs;
    std::size_t files = 0;
    std::size_t widgets = 0;
    // Searches the whole input, not just its `interface` folder.
    for (const std::string& path : kelm::testing::files_below(root, {".gui"})) {
      const std::string text = read_decoded_gui_input(root / path);
      const auto parsed = script::parser::parse_clausewitz_content(path, text).first;
      for (const widget::WidgetPath& found : widget::named_widgets(path, parsed.statements)) {
        // An empty path would have no last node, and that node is what stands for the widget
        // itself.
        ASSERT_FALSE(found.nodes.empty()) << path;
        ++widgets;
      }
      ++files;
    }
    std::cout << name << ": " << files << " layout files, " << widgets << " named widgets\n";
    // Fails for an input that is present but holds no layout, which would otherwise pass without
    // checking anything.
    EXPECT_GT(files, 0u) << name;
  }
  // Decided only after the loop, because one input present is enough for the test to count.
  if (inputs == 0) GTEST_SKIP() << "KELM_REALDATA not present";
}

TEST(GuiRealInputs, EveryDocumentedHostIsInTheBaseGame) {
  const fs::path root = gui_realdata_root("eu4-vanilla-1.36");
  if (root.empty()) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  // Each documented window under the spellings its row accepts.
  const struct {
    const char* file;
    // One spelling found in the file is enough, as for the diplomacy window, which has two.
    std::vector<const char*> windows;
  } hosts[] = {
      {"interface/provinceview.gui", {"province_window"}},
      {"interface/provinceview.gui", {"buildings_window"}},
      {"interface/provinceview.gui", {"state_window"}},
      {"interface/countrycourtview.gui", {"countrycourtview"}},
      {"interface/countrygovernmentview.gui", {"countrygovernmentview"}},
      {"interface/countrydiplomacyview.gui", {"countrydiplimacyview", "countrydiplomacyview"}},
      {"interface/countryeconomyview.gui", {"countryeconomyview"}},
      {"interface/countrytradeview.gui", {"countrytradeview"}},
      {"interface/countrytechnologyview.gui", {"countrytechnologyview"}},
      {"interface/countryideasview.gui", {"countryideasview"}},
      {"interface/countrymissionsview.gui", {"countrymissionsview"}},
      {"interface/countrydecisionsview.gui", {"countrydecisionsview"}},
      {"interface/countrystabilityview.gui", {"countrystabilityview"}},
      {"interface/countryreligionview.gui", {"countryreligionview"}},
      {"interface/countrymilitaryview.gui", {"countrymilitaryview"}},
      {"interface/countrysubjectsview.gui", {"countrysubjectview"}},
      {"interface/countryestatesview.gui", {"countryestatesview"}},
      {"interface/ages_view.gui", {"ages_view"}},
      {"interface/tradeinterface.gui", {"TradeNodeInterface"}},
      {"interface/hre.gui", {"hre_window"}},
      {"interface/papacy.gui", {"papacy_window"}},
      {"interface/celestialempireview.gui", {"celestial_window"}},
      {"interface/countrynativesview.gui", {"natives_window"}},
      {"interface/religiousreforms.gui", {"reforms_window"}},
      {"interface/parliament.gui", {"parliament_window"}},
  };
  const std::vector<std::string> layouts = kelm::testing::files_below(root, {".gui"});
  for (const auto& host : hosts) {
    // The file on disk may be capitalised differently from the row. The spelling found on disk is
    // then used to open it, which matters where file names are case-sensitive.
    const auto file = std::ranges::find_if(layouts, [&](const std::string& p) { return util::ascii_iequal(p, host.file); });
    // Must stop the test here, since the iterator is dereferenced next.
    ASSERT_NE(file, layouts.end()) << host.file;
    const std::string text = read_decoded_gui_input(root / *file);
    const auto parsed = script::parser::parse_clausewitz_content(*file, text).first;
    const auto widgets = widget::named_widgets(*file, parsed.statements);
    // Both halves are needed: the layout must contain a widget of that name, and the host table
    // must know that same name for this file. A spelling that only one side has does not count.
    const bool found = std::ranges::any_of(widgets, [&](const widget::WidgetPath& w) {
      return std::ranges::find(host.windows, w.widget().name) != host.windows.end() &&
             host::documented_host(*file, w.widget().name).has_value();
    });
    EXPECT_TRUE(found) << host.file << " " << host.windows.front();
  }
}

TEST(GuiRealInputs, BaseMissionPreviewButtonsExtract) {
  const fs::path root = gui_realdata_root("eu4-vanilla-1.36");
  if (root.empty()) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  // Layouts and custom_gui files are needed as statements, so they are parsed; the scripted files
  // below are passed on as text.
  const LoadedGuiInputs layouts = load_gui_inputs(root, gui_input_files_in(root, "interface", ".gui"), true);
  const LoadedGuiInputs custom = load_gui_inputs(root, gui_input_files_in(root, "common/custom_gui", ".txt"), true);
  const LoadedGuiInputs effects = load_gui_inputs(root, gui_input_files_in(root, "common/scripted_effects", ".txt"), false);
  const LoadedGuiInputs triggers = load_gui_inputs(root, gui_input_files_in(root, "common/scripted_triggers", ".txt"), false);
  const auto layout_documents = gui_documents_of(layouts);
  const auto custom_documents = gui_documents_of(custom);
  const FeatureCatalog catalog(layout_documents, custom_documents, scripted_files_of(effects), scripted_files_of(triggers));

  std::size_t buttons = 0;
  for (const std::string& name : catalog.names()) {
    const auto definition = catalog.definition(name);
    // Stands before the filter, so a name whose lookup fails ends the test even if it has nothing
    // to do with the mission previews.
    ASSERT_TRUE(definition) << definition.error();
    // The key is checked as well as the file, because extraction refuses anything but a
    // custom_button.
    if ((*definition)->file != "common/custom_gui/mission_previews.txt" || (*definition)->key != "custom_button") continue;
    ++buttons;
    const auto feature = catalog.extract(name);
    ASSERT_TRUE(feature) << feature.error();
    EXPECT_EQ(feature->host_name, "countrymissionsview") << name;
    EXPECT_EQ(feature->host_kind, context::HostKind::SelectedCountry) << name;
    EXPECT_EQ(feature->widget_file, "interface/countrymissionsview.gui") << name;
    // Gate, call and note counts are printed for reading and not checked.
    std::cout << name << ": " << feature->gates.size() << " gates, " << feature->calls.size() << " calls, "
              << feature->notes.size() << " notes\n";
    for (const std::string& note : feature->notes) std::cout << "  " << note << "\n";
  }
  // The exact count also catches a filter that matches nothing, in which case the loop would pass
  // without extracting a single button.
  EXPECT_EQ(buttons, 33u);
}

TEST(GuiRealInputs, ScriptedDefinitionsAnalyseAndTerminate) {
  std::size_t inputs = 0;
  for (const char* name : kGuiRealInputs) {
    const fs::path root = gui_realdata_root(name);
    if (root.empty()) continue;
    ++inputs;
    const LoadedGuiInputs effects = load_gui_inputs(root, gui_input_files_in(root, "common/scripted_effects", ".txt"), false);
    const LoadedGuiInputs triggers = load_gui_inputs(root, gui_input_files_in(root, "common/scripted_triggers", ".txt"), false);
    const context::ScriptedDefinitions definitions{context::collect_definitions(scripted_files_of(effects)),
                                                   context::collect_definitions(scripted_files_of(triggers))};
    std::size_t largest = 0;
    std::size_t notes = 0;
    std::size_t budget_notes = 0;
    std::size_t depth_notes = 0;
    const auto analyse_all = [&](const context::DefinitionMap& map, context::GateKind gate) {
      for (const auto& [definition, texts] : map) {
        // Analyses a definition through a made-up call to it, e.g. `give = yes` for a definition
        // named `give`, so that its body is reached by expansion as from a real button.
        const auto call = script::parser::parse_clausewitz_content("call.txt", definition + " = yes").first;
        // A fresh context for each definition keeps the statement count and the notes of one from
        // adding to those of the next.
        context::ActionContext analysis(definitions, context::HostKind::Actor);
        analysis.observe(gate, "call", call.statements);
        largest = std::max(largest, analysis.expanded_statements());
        notes += analysis.notes().size();
        // Limit notes are recognised by their wording, so the fragments searched for here and
        // below must change together with the text of those notes.
        for (const std::string& note : analysis.notes())
          if (note.find("expands beyond") != std::string::npos) ++budget_notes;
        for (const std::string& note : analysis.notes())
          if (note.find("nested deeper") != std::string::npos) ++depth_notes;
      }
    };
    analyse_all(definitions.effects, context::GateKind::Effect);
    analyse_all(definitions.triggers, context::GateKind::Potential);
    std::cout << name << ": " << definitions.effects.size() << " scripted effects, " << definitions.triggers.size()
              << " scripted triggers, " << notes << " notes, largest expansion " << largest << " statements\n";
    // Only notes about the expansion limits fail the test; others are merely counted and printed.
    EXPECT_EQ(budget_notes, 0u) << name;
    EXPECT_EQ(depth_notes, 0u) << name;
    // Compares the count itself, so a definition that exactly reaches the budget fails too.
    EXPECT_LT(largest, context::kExpansionStatementBudget) << name;
  }
  if (inputs == 0) GTEST_SKIP() << "KELM_REALDATA not present";
}

}  // namespace
}  // namespace kelm::game::eu4::gui
