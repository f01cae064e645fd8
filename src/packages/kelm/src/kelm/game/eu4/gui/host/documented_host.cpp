/*
 * Classifies a GUI window by scanning a fixed table of file and window pairs. The queried path
 * first has its backslashes turned into slashes, then rows are tested in order until one accepts
 * both the file and the window, and that row's kind is the answer. The table is constant, so
 * supporting another window means adding a row rather than changing the lookup.
 */
#include "kelm/game/eu4/gui/host/documented_host.h"

#include <array>
#include <string>

#include "kelm/util/ascii.h"

namespace kelm::game::eu4::gui::host {
namespace {

using context::HostKind;

// A window the game names in two ways. The game's own custom GUI example spells the diplomacy
// window "countrydiplimacyview" and the decisions file "countrydecisionview.gui", while the
// shipped interface files (base game and the big overhauls alike) use "countrydiplomacyview"
// and "countrydecisionsview.gui"; a row accepts both, so neither spelling refuses a button.
struct HostRow {
  // Two accepted spellings each. A row with a single spelling holds it in both slots, so the
  // matching code needs no case for an unused slot.
  std::array<std::string_view, 2> files;
  std::array<std::string_view, 2> windows;
  HostKind kind;
};

constexpr HostRow one(std::string_view file, std::string_view window, HostKind kind) {
  return HostRow{{file, file}, {window, window}, kind};
}

constexpr auto kActor = HostKind::Actor;
constexpr auto kProvince = HostKind::ClickedProvince;

// The size has to follow the number of rows: one row too many does not compile, while a size left
// too large adds a row of empty strings. Window names are listed in full because they do not
// follow from the file name, as with hre.gui and hre_window.
constexpr std::array<HostRow, 25> kDocumentedHosts{{
    one("interface/provinceview.gui", "province_window", kProvince),
    one("interface/provinceview.gui", "buildings_window", kProvince),
    one("interface/provinceview.gui", "state_window", kProvince),
    one("interface/countrycourtview.gui", "countrycourtview", kActor),
    one("interface/countrygovernmentview.gui", "countrygovernmentview", kActor),
    HostRow{{"interface/countrydiplomacyview.gui", "interface/countrydiplomacyview.gui"},
            {"countrydiplimacyview", "countrydiplomacyview"},
            HostKind::SelectedCountry},
    one("interface/countryeconomyview.gui", "countryeconomyview", kActor),
    one("interface/countrytradeview.gui", "countrytradeview", kActor),
    one("interface/countrytechnologyview.gui", "countrytechnologyview", kActor),
    one("interface/countryideasview.gui", "countryideasview", kActor),
    one("interface/countrymissionsview.gui", "countrymissionsview", HostKind::SelectedCountry),
    HostRow{{"interface/countrydecisionview.gui", "interface/countrydecisionsview.gui"},
            {"countrydecisionsview", "countrydecisionsview"},
            kActor},
    one("interface/countrystabilityview.gui", "countrystabilityview", kActor),
    one("interface/countryreligionview.gui", "countryreligionview", kActor),
    one("interface/countrymilitaryview.gui", "countrymilitaryview", kActor),
    one("interface/countrysubjectsview.gui", "countrysubjectview", kActor),
    one("interface/countryestatesview.gui", "countryestatesview", kActor),
    one("interface/ages_view.gui", "ages_view", kActor),
    one("interface/tradeinterface.gui", "TradeNodeInterface", HostKind::TradeNodeCapital),
    one("interface/hre.gui", "hre_window", kActor),
    one("interface/papacy.gui", "papacy_window", kActor),
    one("interface/celestialempireview.gui", "celestial_window", kActor),
    one("interface/countrynativesview.gui", "natives_window", kActor),
    one("interface/religiousreforms.gui", "reforms_window", kActor),
    one("interface/parliament.gui", "parliament_window", kActor),
}};

// File and window are tested independently, so either file spelling combines with either window
// spelling. Case is ignored for the file only.
bool host_row_matches(const HostRow& row, std::string_view path, std::string_view window) {
  const auto file_matches = [&](std::string_view file) { return util::ascii_iequal(file, path); };
  return (row.windows[0] == window || row.windows[1] == window) &&
         (file_matches(row.files[0]) || file_matches(row.files[1]));
}

}  // namespace

std::optional<HostKind> documented_host(std::string_view file_path, std::string_view window) {
  std::string path(file_path);
  // "Interface\HRE.gui" becomes "Interface/HRE.gui" and matches the row for "hre_window", but the
  // same path with "HRE_window" yields none. A path with further leading folders does not match
  // either, as whole paths are compared.
  for (char& c : path)
    if (c == '\\') c = '/';
  for (const HostRow& row : kDocumentedHosts)
    if (host_row_matches(row, path, window)) return row.kind;
  return std::nullopt;
}

}  // namespace kelm::game::eu4::gui::host
