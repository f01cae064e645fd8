// Proposed repair entries for the repairable real faults of the real inputs under $KELM_REALDATA (skipped
// when unset): each entry validates, renders as TOML and reads back equal.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/project/raw_project.h"
#include "kelm/project/repairs/source_repair.h"

namespace kelm::project::repairs {
namespace {

// The edit and the offset both come from the parser's own diagnostic, so the test ties parser,
// proposal, validation and TOML reader together.
TEST(RepairsRealInputs, ProposedEntriesValidateAndReadBack) {
  const char* root = std::getenv("KELM_REALDATA");
  if (!root || !*root) GTEST_SKIP() << "KELM_REALDATA is not set";
  const struct {
    const char* mod;
    const char* file;
  } cases[] = {
      {"national-ideas-revised", "events/flavorDAN.txt"},
  };
  for (const auto& c : cases) {
    const auto path = std::filesystem::path(root) / c.mod / c.file;
    // GTEST_SKIP returns from the test body, so a missing file also ends the loop and a case
    // listed after it would not run.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
    // Binary mode keeps the bytes exact, because `data` goes into proposed_repair_entry, whose
    // sha256 is taken over the file's bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    const auto decoded = game::eu4::text::decode_paradox_bytes(data);
    // The parser sees the decoded text, so span offsets in `diagnostics` count decoded bytes, not
    // bytes of `data`.
    const auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content(c.file, decoded.view());
    // Takes the first diagnostic that carries a repair, even when the file has several. If there
    // is none, the next assertion stops the test before `repaired` is dereferenced.
    const auto repaired = std::find_if(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return d.has_repair(); });
    ASSERT_NE(repaired, diagnostics.end()) << c.file;
    const auto entry = proposed_repair_entry(c.mod, c.file, data, repaired->repair->edit, repaired->span.start.offset);
    ASSERT_TRUE(entry) << c.file;
    const std::vector<SourceRepairEntry> entries{*entry};
    EXPECT_TRUE(validate_repairs(entries)) << validate_repairs(entries).error();
    const auto raw = read_raw_project(repairs_toml(entries));
    ASSERT_TRUE(raw) << raw.error().display();
    EXPECT_EQ(raw->repairs, entries);
  }
}

}  // namespace
}  // namespace kelm::project::repairs
