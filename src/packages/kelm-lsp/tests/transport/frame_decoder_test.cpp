/*
 * Drives the frame decoder with whole, split and broken input and checks the bodies and faults it
 * gives. A helper feeds the input in pieces of a chosen size and drains the decoder after each
 * piece, stopping at the first fault. Each case runs with several piece sizes and must end the
 * same way, so the result cannot depend on where a read happens to split the bytes.
 */
#include "kelm_lsp/transport/frame_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::frame_decoder_tests {
namespace {

struct Outcome {
  std::vector<std::string> frames;
  std::string fault;  // empty when none
};

// Feeds `input` in pieces of `piece` bytes and collects what the decoder gives.
Outcome decode(const std::string& input, std::size_t piece) {
  // `piece` must not be zero, or the loop below would never advance.
  FrameDecoder decoder;
  Outcome outcome;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    decoder.feed(std::string_view(input).substr(at, piece));
    // One piece can complete several frames, so the decoder is asked again until it has no more to
    // give.
    for (;;) {
      auto next = decoder.next();
      if (auto* frame = std::get_if<FrameDecoder::Frame>(&next)) {
        outcome.frames.push_back(frame->body);
        continue;
      }
      if (auto* fault = std::get_if<FrameDecoder::Fault>(&next)) {
        outcome.fault = fault->message;
        return outcome;
      }
      break;
    }
  }
  return outcome;
}

TEST(FrameDecoder, FramesInAnyPiecesAndItsFaults) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> frames;
    std::string fault_part;
  };
  const std::vector<Case> cases = {
      {"one message", "Content-Length: 2\r\n\r\n{}", {"{}"}, ""},
      {"two messages back to back", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"{}", "[1]"}, ""},
      {"header name in any case, other headers ignored",
       "content-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  4 \r\n\r\nnull",
       {"null"},
       ""},
      {"empty body", "Content-Length: 0\r\n\r\n", {""}, ""},
      {"partial body waits", "Content-Length: 10\r\n\r\n{}", {}, ""},
      {"no Content-Length", "Content-Type: x\r\n\r\n{}", {}, "without a Content-Length"},
      {"not a number", "Content-Length: 1x\r\n\r\n{}", {}, "invalid Content-Length"},
      {"negative", "Content-Length: -1\r\n\r\n{}", {}, "invalid Content-Length"},
      {"over the limit", "Content-Length: 268435457\r\n\r\n", {}, "over the limit"},
      {"line without a colon", "garbage\r\n\r\n", {}, "malformed header"},
      {"endless header", std::string(9000, 'x'), {}, "header block too long"},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split every header name, line end and body; the last size feeds
    // everything at once, so both back-to-back messages come out of a single feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.input.size()}) {
      const Outcome outcome = decode(c.input, piece);
      EXPECT_EQ(outcome.frames, c.frames) << c.name << ", pieces of " << piece;
      if (c.fault_part.empty()) {
        EXPECT_EQ(outcome.fault, "") << c.name;
      } else {
        EXPECT_NE(outcome.fault.find(c.fault_part), std::string::npos) << c.name << ": " << outcome.fault;
      }
    }
  }
}

// The header alone is enough: asking for more input shows that the length was accepted, while one
// byte more, 268435457, is a fault in the table above.
TEST(FrameDecoder, AcceptsABodyOfExactlyTheLimit) {
  FrameDecoder decoder;
  decoder.feed("Content-Length: 268435456\r\n\r\n");
  EXPECT_TRUE(std::holds_alternative<FrameDecoder::NeedMore>(decoder.next()));
}

}  // namespace
}  // namespace kelm_lsp::frame_decoder_tests
