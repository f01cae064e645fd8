/*
 * Drives a LineReader through two real pipes, one carrying input and one carrying a wake-up. Each
 * test writes its bytes before reading, so a read finds a line, the end or the wake-up already
 * there and the tests need no second thread.
 */
#include "kelm/platform/process/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kelm::platform::process {
namespace {

using Status = LineRead::Status;

class LineReaderPipes : public ::testing::Test {
 protected:
  LineReaderPipes() {
    EXPECT_EQ(::pipe(input), 0);
    EXPECT_EQ(::pipe(wake), 0);
  }
  ~LineReaderPipes() override {
    // Skips ends that were never opened or that close_input has already closed.
    for (int fd : {input[0], input[1], wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
  }
  void type(std::string_view text) { ASSERT_EQ(::write(input[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void close_input() {
    ::close(input[1]);
    // Without this the destructor would close the same descriptor number twice.
    input[1] = -1;
  }
  int input[2] = {-1, -1};
  int wake[2] = {-1, -1};
};

TEST_F(LineReaderPipes, LinesThenTheLastUnterminatedLineThenTheEnd) {
  LineReader reader(input[0], wake[0]);
  type("first\r\nsecond\n\nlast");
  close_input();
  // Only the newline is cut off, so a carriage return stays, and an empty line differs from the
  // end by its status alone.
  const std::pair<Status, std::string> expected[] = {{Status::Line, "first\r"},
                                                     {Status::Line, "second"},
                                                     {Status::Line, ""},
                                                     {Status::Line, "last"},
                                                     {Status::EndOfInput, ""},
                                                     {Status::EndOfInput, ""}};
  for (const auto& [status, line] : expected) {
    const auto read = reader.read_line();
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->status, status);
    EXPECT_EQ(read->line, line);
  }
}

TEST_F(LineReaderPipes, AWakeUpEndsEveryLaterReadEvenWithLinesWaiting) {
  LineReader reader(input[0], wake[0]);
  type("one\ntwo\n");
  EXPECT_EQ(reader.read_line()->line, "one");
  // One byte is enough for both reads below: the wake-up is not used up by the first.
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  EXPECT_EQ(reader.read_line()->status, Status::Woken);
  EXPECT_EQ(reader.read_line()->status, Status::Woken);
}

TEST_F(LineReaderPipes, WithoutAWakeDescriptorItIsAPlainReader) {
  LineReader reader(input[0], -1);
  type("only\n");
  close_input();
  EXPECT_EQ(reader.read_line()->line, "only");
  EXPECT_EQ(reader.read_line()->status, Status::EndOfInput);
}

TEST(LineReader, AnUnreadableInputIsAnError) {
  // Minus one means "no wake-up" for the second descriptor, but is an error for the first.
  LineReader reader(-1, -1);
  EXPECT_FALSE(reader.read_line().has_value());
}

}  // namespace
}  // namespace kelm::platform::process
