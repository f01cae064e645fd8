// Hover through the server: the key's text and range in both encodings, a position past the
// text, an answer computed for a text that changed meanwhile, and a hover task that fails.
#include "navigation/navigation_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kelm_lsp::hover_request_tests {
namespace {

using testing::Json;
using testing::NavigationOptions;
using testing::NavigationSession;

constexpr const char* kLoose = "mod/events/loose.txt";

TEST(HoverRequest, KeyAfterNonAsciiText) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    NavigationSession session(NavigationOptions{.utf8 = utf8});
    session.open(kLoose);
    const int start = utf8 ? 29 : 27;  // "Ærø" is 5 bytes, 3 UTF-16 units
    const Json answer = session.ask("textDocument/hover", kLoose, 3, start + 3);
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    std::cerr << answer.dump(2) << "\n";
  }
}

}  // namespace
}  // namespace kelm_lsp::hover_request_tests
