// Collection over the event files of real mods under $KELM_REALDATA (skipped when unset): their
// events carry no annotations, so no case comes out, and a file the parser cannot read whole
// reports where.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "kelm_test/collect/collect.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "testing/files_below.h"

namespace kelm_test::collect {
namespace {

namespace fs = std::filesystem;

// The mod's .txt files below events/ and tests/, as the test command hands them over; the mod
// is named after its directory (neither mod here has a descriptor).
std::vector<TestSource> mod_sources(const fs::path& root) {
  std::vector<TestSource> sources;
  for (const char* folder : {"events", "tests"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const std::string& relative : kelm::testing::files_below(root / folder, {".txt"})) {
      const std::string path = std::string(folder) + "/" + relative;
      std::ifstream in(root / path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      sources.push_back(TestSource{root.filename().string(), *kelm_annotation::source::RelPath::make(path),
                                   kelm::game::eu4::text::decode_paradox_bytes(bytes).into_string(),
                                   path.starts_with("tests/")});
    }
  }
  return sources;
}

fs::path mod_root(const char* name) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr || !fs::is_directory(fs::path(data) / name)) return {};
  return fs::path(data) / name;
}

TEST(CollectRealInputs, NationalIdeasRevisedHasNoCasesAndAStrayBraceInFlavorDan) {
  const fs::path root = mod_root("national-ideas-revised");
  if (root.empty()) GTEST_SKIP() << "KELM_REALDATA/national-ideas-revised is not present";
  const std::vector<TestSource> sources = mod_sources(root);
  ASSERT_FALSE(sources.empty());
  const Collection collection = collect(sources);
  EXPECT_TRUE(collection.cases.empty());
  EXPECT_FALSE(collection.events.empty());

  const auto dan = std::ranges::find(sources, std::string("events/flavorDAN.txt"),
                                     [](const TestSource& s) { return s.path.str(); });
  ASSERT_NE(dan, sources.end());
  const auto last_line = static_cast<std::uint64_t>(std::ranges::count(dan->text, '\n') + 1);
  const bool near_end = std::ranges::any_of(collection.diagnostics, [&](const diagnostic::Diagnostic& d) {
    return d.code == diagnostic::DiagnosticCode::parse && d.span && d.span->path == dan->path &&
           d.span->start.line + 5 >= last_line;
  });
  EXPECT_TRUE(near_end) << "no parse diagnostic near line " << last_line << " of events/flavorDAN.txt";
}

TEST(CollectRealInputs, MartyrdomHasNoCases) {
  const fs::path root = mod_root("vu-1.37-martyrdom");
  if (root.empty()) GTEST_SKIP() << "KELM_REALDATA/vu-1.37-martyrdom is not present";
  const std::vector<TestSource> sources = mod_sources(root);
  ASSERT_FALSE(sources.empty());
  const Collection collection = collect(sources);
  EXPECT_TRUE(collection.cases.empty());
  EXPECT_FALSE(collection.events.empty());
}

}  // namespace
}  // namespace kelm_test::collect
