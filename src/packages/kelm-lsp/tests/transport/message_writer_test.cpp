/*
 * Checks through a pipe which messages the writer puts out and in what order. Publications wait
 * until they are released, while other messages pass them.
 */
#include "kelm_lsp/transport/message_writer.h"

#include "support/scripted_client.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm_lsp::message_writer_tests {
namespace {

// Reads until every write end is closed, so the caller must close its own first or this blocks.
std::string read_everything(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(MessageWriter, HoldsPublicationsBackUntilReleasedAndKeepsOrder) {
  struct Case {
    const char* name;
    bool release;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"released after the answer", true, testing::frame("answer") + testing::frame("p1") + testing::frame("p2") +
                                              testing::frame("log")},
      {"never released: publications dropped", false, testing::frame("answer") + testing::frame("log")},
  };
  for (const auto& c : cases) {
    testing::Pipe pipe;
    {
      MessageWriter writer(pipe.write);
      writer.start();
      writer.publish("p1");
      writer.send("answer");
      writer.publish("p2");
      // `p1` was queued before `answer` but comes out after it. Releasing here, before `log` is
      // sent, places both publications ahead of `log`.
      if (c.release) writer.release_publications();
      writer.send("log");
      writer.stop();
      writer.send("after stop");  // dropped
    }
    ::close(pipe.write);
    EXPECT_EQ(read_everything(pipe.read), c.expected) << c.name;
    ::close(pipe.read);
  }
}

}  // namespace
}  // namespace kelm_lsp::message_writer_tests
