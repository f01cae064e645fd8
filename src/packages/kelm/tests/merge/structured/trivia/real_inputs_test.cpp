// Trivia on the real inputs under $KELM_REALDATA (skipped when unset): every script file of the
// base game and of a comment-heavy mod comes back whole from its own trivia records.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/script/script_file_reading.h"
#include "testing/files_below.h"
#include "kelm/merge/structured/trivia/file_trivia.h"
#include "kelm/merge/structured/trivia/statement_equality.h"

namespace kelm::merge::structured::trivia {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> script_files(const fs::path& root) {
  return kelm::testing::files_below(root, {".txt", ".gui", ".gfx"});
}

TEST(TriviaRealInputsTest, DetachAndRestoreOwnRecords) {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) GTEST_SKIP() << "KELM_REALDATA is unset";
  for (const char* name : {"eu4-vanilla-1.36", "grotaclas-bugfixes"}) {
    const fs::path root = fs::path(data) / name;
    const std::vector<std::string> files = script_files(root);
    std::vector<char> failed(files.size(), 0);
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      const auto parsed = game::eu4::script::parse_script_file("m", root, files[i]);
      const FileWithTrivia detached = attach_file_trivia(parsed.ast);
      FileStatements restored{parsed.ast.path, detached.statements};
      restore_file_trivia(restored, detached.trivia);
      failed[i] = !statement_lists_equal(restored.statements, parsed.ast.statements);
    });
    std::size_t failures = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (failed[i] && ++failures <= 10) ADD_FAILURE() << name << "/" << files[i];
    EXPECT_GT(files.size(), 0u) << name;
  }
}

}  // namespace
}  // namespace kelm::merge::structured::trivia
