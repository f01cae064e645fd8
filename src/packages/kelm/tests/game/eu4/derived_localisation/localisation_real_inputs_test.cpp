// Localisation tables and derivation over the real inputs under $KELM_REALDATA (skipped when
// unset): the localisation and customizable-localisation files of the base game and of three
// mods, the effective table of a three-input playset, and every english key that names the GUI's
// From or Root derived under a host context.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "testing/files_below.h"
#include "kelm/game/eu4/derived_localisation/derivation.h"
#include "kelm/game/eu4/gui/context/host_text.h"
#include "kelm/game/eu4/script/localisation/localisation_entries.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/util/ascii.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::derived_localisation {
namespace {

namespace fs = std::filesystem;

// Runs the localisation tables and the derivation over real game and mod files and checks file
// counts, loosely written entries, winning texts and that no From head is left. An input is looked
// up by its folder name below the directory in the variable, and an empty path reports that it is
// not there. The playset loops add files from highest precedence to lowest, and since the first
// text stays, that order decides the winners. The last test joins it all: functions, triggers and
// the table go into one Derivation, which is asked key by key and finished once.
fs::path localisation_realdata_root(const char* name) {
  const char* root = std::getenv("KELM_REALDATA");
  // A variable that is set but empty counts as unset; otherwise the name would be looked up below
  // the working directory.
  if (!root || !*root) return {};
  const fs::path p = fs::path(root) / name;
  return fs::is_directory(p) ? p : fs::path();
}

// The paths keep the folder in front, so they can be joined to the root again and also serve as
// the game path given to the parser.
std::vector<std::string> realdata_files_in(const fs::path& root, std::string_view folder, std::string_view extension) {
  std::vector<std::string> out;
  // A mod need not have each folder, so a missing one gives an empty list and no error.
  if (!fs::is_directory(root / folder)) return out;
  for (const std::string& path : kelm::testing::files_below(root / folder, {extension}))
    out.push_back(std::string(folder) + "/" + path);
  return out;
}

// This is the highest resident size so far, which never falls. A table that fits below an earlier
// peak therefore shows no rise. Linux reports the value in KiB, and a failed call leaves the zero
// set above.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Highest precedence first, as the GUI preparation adds them.
constexpr const char* kPlaysetByPrecedence[] = {"vu-1.37-martyrdom", "missions-expanded-vu", "eu4-vanilla-1.36"};

TEST(LocalisationRealInputs, EntriesOfEachInput) {
  struct Expect {
    const char* input;
    // Zero switches the check of the count off; it does not mean that the input has no files.
    std::size_t files;
    bool subfolders;
  };
  const Expect inputs[] = {{"eu4-vanilla-1.36", 542, false},
                           {"vu-1.37-martyrdom", 416, true},
                           {"missions-expanded-vu", 0, true},
                           {"national-ideas-revised", 0, false}};
  bool any = false;
  for (const Expect& expect : inputs) {
    const fs::path root = localisation_realdata_root(expect.input);
    if (root.empty()) continue;
    any = true;
    const auto files = realdata_files_in(root, "localisation", ".yml");
    if (expect.files != 0) {
      EXPECT_EQ(files.size(), expect.files) << expect.input;
    }
    bool nested = false;
    std::map<std::string, std::size_t> per_language;
    std::size_t without_entries = 0;
    for (const std::string& path : files) {
      // The search starts behind the folder prefix, so its own slash does not count:
      // `localisation/a.yml` is flat, `localisation/sub/a.yml` is nested.
      nested = nested || path.find('/', std::string_view("localisation/").size()) != std::string::npos;
      const auto entries = script::localisation::parse_localisation_entries(kelm::testing::slurp(root / path));
      // Files without entries are counted for the printed line and do not fail the test.
      if (entries.empty()) ++without_entries;
      for (const auto& entry : entries) ++per_language[entry.language];
    }
    EXPECT_EQ(nested, expect.subfolders) << expect.input;
    std::cout << "[localisation] " << expect.input << ": " << files.size() << " files, " << without_entries
              << " without entries;";
    for (const auto& [language, count] : per_language) std::cout << " " << language << "=" << count;
    std::cout << "\n";
    if (std::string_view(expect.input) == "eu4-vanilla-1.36") {
      // Indexing the map with a missing language gives 0, so the check fails with the language's
      // name instead of throwing.
      for (const char* language : {"english", "french", "german", "spanish"})
        EXPECT_GT(per_language[language], 0u) << language;
    } else {
      // The mods have to provide English only.
      EXPECT_GT(per_language["english"], 0u) << expect.input;
    }
  }
  // The test is skipped when none of the inputs was found; a single one that is present is enough
  // to run it.
  if (!any) GTEST_SKIP() << "KELM_REALDATA not set";
}

// Entries the mods write loosely, read as the game reads them.
TEST(LocalisationRealInputs, LooseEntriesOfTheMods) {
  // A text is checked by its two ends, so a long one need not be written out. A text cut off at an
  // inner quote still fails on its end.
  struct Case {
    const char* input;
    const char* file;
    const char* key;
    const char* starts;
    const char* ends;
  };
  const Case cases[] = {
      {"missions-expanded-vu", "localisation/ME_Smolensk_l_english.yml", "smo_try_freedom_title", "The Lithuanian Yoke",
       "The Lithuanian Yoke"},  // no version digit
      {"missions-expanded-vu", "localisation/ME_Sicily_l_english.yml", "sic_norman_navy_desc",
       "The constant threat of the \"barbareschi\", as", "by Barbary pirates."},  // unescaped inner quotes
      {"national-ideas-revised", "localisation/000_my_funny_ideas_lolxd_l_english.yml", "PAP_ideas", "Papal Ideas",
       "Papal Ideas"},  // no leading space
  };
  bool any = false;
  for (const Case& row : cases) {
    const fs::path root = localisation_realdata_root(row.input);
    if (root.empty()) continue;
    any = true;
    // A fresh table for each row makes sure that the text comes from the named file and not from
    // an earlier row.
    EffectiveLocalisation localisation;
    localisation.add_file(kelm::testing::slurp(root / row.file));
    const auto text = localisation.get("english", row.key);
    // ASSERT, because the lines below read the text through the optional.
    ASSERT_TRUE(text.has_value()) << row.key;
    EXPECT_TRUE(text->starts_with(row.starts)) << row.key << ": " << *text;
    EXPECT_TRUE(text->ends_with(row.ends)) << row.key << ": " << *text;
  }
  if (!any) GTEST_SKIP() << "KELM_REALDATA not set";
}

TEST(LocalisationRealInputs, EffectiveTableOfThePlayset) {
  // Index 2 is the base game. Its presence alone decides whether the test runs, while some of the
  // winners below also need the two mods.
  if (localisation_realdata_root(kPlaysetByPrecedence[2]).empty()) GTEST_SKIP() << "KELM_REALDATA not set";
  // Taken before the table is built, so that the printed pair shows how far the table raised the
  // peak.
  const long before = peak_rss_kib();
  EffectiveLocalisation localisation;
  std::size_t files = 0;
  for (const char* input : kPlaysetByPrecedence) {
    const fs::path root = localisation_realdata_root(input);
    for (const std::string& path : realdata_files_in(root, "localisation", ".yml")) {
      localisation.add_file(kelm::testing::slurp(root / path));
      ++files;
    }
  }
  std::cout << "[localisation] effective over " << files << " files:";
  for (const auto& [language, keys] : localisation.languages()) std::cout << " " << language << "=" << keys.size();
  std::cout << "; stored " << localisation.stored_bytes() << " bytes; peak rss " << before << " -> " << peak_rss_kib()
            << " KiB\n";
  for (const char* language : {"english", "french", "german", "spanish"})
    EXPECT_TRUE(localisation.languages().contains(language)) << language;
  // Keys the inputs define differently: the input of highest precedence gives the text.
  struct Winner {
    const char* key;
    const char* text;
    // Used in the failure message only, to say which input should have given the text.
    const char* from;
  };
  // These texts hold only for the order of kPlaysetByPrecedence: with the base game first, `ANZ`
  // would give its Anizah instead of Annazah.
  for (const Winner& w : {Winner{"ANZ", "Annazah", "vu-1.37-martyrdom over the base game's Anizah"},
                          Winner{"AKK_georgia_title", "Feuds with Georgia", "vu-1.37-martyrdom over missions-expanded-vu"},
                          Winner{"IS_RIVAL_WITH", "Has rivaled", "missions-expanded-vu over the base game"},
                          Winner{"TRADE_EFFICIENCY", "Trade Efficiency", "the base game alone"}}) {
    const auto text = localisation.get("english", w.key);
    ASSERT_TRUE(text.has_value()) << w.key;
    EXPECT_EQ(*text, w.text) << w.key << " should come from " << w.from;
  }
}

struct RealCustomFiles {
  std::vector<script::parser::AstFile> parsed;
  // Kept as plain text, since collect_definitions takes the files unparsed.
  std::vector<std::pair<std::string, std::string>> scripted_triggers;  // (path, text)
};

RealCustomFiles load_real_custom_files() {
  RealCustomFiles out;
  for (const char* input : kPlaysetByPrecedence) {
    const fs::path root = localisation_realdata_root(input);
    const auto files = realdata_files_in(root, "customizable_localization", ".txt");
    std::cout << "[customizable localisation] " << input << ": " << files.size() << " files\n";
    for (const std::string& path : files) {
      // The decoded value is a temporary that ends with this statement, so its view has to be
      // copied into a string before parsing.
      const std::string text(text::decode_paradox_bytes(kelm::testing::slurp(root / path)).view());
      out.parsed.push_back(script::parser::parse_clausewitz_content(path, text).first);
    }
    for (const std::string& path : realdata_files_in(root, "common/scripted_triggers", ".txt"))
      out.scripted_triggers.emplace_back(path, text::decode_paradox_bytes(kelm::testing::slurp(root / path)).view());
  }
  return out;
}

// Whether a bracketed reference of the text still starts with From.
bool keeps_from_head(std::string_view text) {
  // The search goes on right behind the last bracket, so nested brackets are found too. Near the
  // end substr returns fewer than five characters, which cannot match. Case is ignored, so
  // `[from.` counts as well.
  for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1))
    if (util::ascii_iequal(text.substr(open + 1, 5), "From.")) return true;
  return false;
}

TEST(LocalisationRealInputs, DerivingEveryHostReferenceTerminates) {
  if (localisation_realdata_root(kPlaysetByPrecedence[2]).empty()) GTEST_SKIP() << "KELM_REALDATA not set";
  const RealCustomFiles custom_files = load_real_custom_files();
  const CustomLocalisation custom(custom_files.parsed);
  std::size_t repeated = 0;
  for (const auto& [name, bodies] : custom.names()) {
    // Names with a single body are skipped; the rest are only counted and printed, with no
    // expectation on their number.
    if (bodies.size() < 2) continue;
    ++repeated;
    if (bodies.size() > 2) std::cout << "[customizable localisation] `" << name << "` defined " << bodies.size() << " times\n";
  }
  std::cout << "[customizable localisation] " << custom.names().size() << " names, " << repeated
            << " defined more than once\n";

  EffectiveLocalisation localisation;
  for (const char* input : kPlaysetByPrecedence) {
    const fs::path root = localisation_realdata_root(input);
    for (const std::string& path : realdata_files_in(root, "localisation", ".yml"))
      localisation.add_file(kelm::testing::slurp(root / path));
  }
  std::vector<gui::context::ScriptedFile> trigger_files;
  for (const auto& [path, text] : custom_files.scripted_triggers) trigger_files.push_back({path, text});
  // Only the definitions collected from the scripted triggers are given; the first member stays
  // empty.
  const gui::context::ScriptedDefinitions definitions{{}, gui::context::collect_definitions(trigger_files)};
  const TextOverrides overrides;
  Derivation derivation("kelm_gui_000000000000", {"english", "french", "german", "spanish"}, localisation, custom,
                        overrides);
  const gui::context::HostText host(definitions, "kelm_host");
  std::size_t asked = 0;
  std::size_t derived = 0;
  for (const auto& [key, text] : localisation.languages().at("english")) {
    // Picks the keys to ask for with an exact-case search, so `[from.` alone does not qualify.
    // Such a key can still be derived when an asked text embeds it.
    if (text.find("[From.") == std::string_view::npos && text.find("[Root.") == std::string_view::npos) continue;
    ++asked;
    // Getting the same key back means that it was kept, so a different one counts as derived.
    if (derivation.derive_key(key, host, false) != key) ++derived;
  }
  const DerivedLocalisation products = std::move(derivation).finish();
  std::size_t kept_from = 0;
  // Looks at the derived English texts alone; kept keys have no entry here.
  for (const auto& [key, text] : products.entries.at("english"))
    if (keeps_from_head(text)) ++kept_from;
  const std::size_t english = products.entries.at("english").size();
  std::cout << "[derivation] " << asked << " english keys with [From. or [Root., " << derived << " derived; "
            << english << " english entries, " << products.definitions.size() << " rewritten functions, "
            << products.errors.size() << " errors, " << products.referenced_keys.size() << " kept keys\n";
  // These two checks give the zero below its meaning: a run that derived nothing would have no
  // From left either.
  EXPECT_GT(asked, 0u);
  EXPECT_GT(derived, 0u);
  EXPECT_EQ(kept_from, 0u);
}

}  // namespace
}  // namespace kelm::game::eu4::derived_localisation
