// The language server's message reader: bytes as an editor might send them, framed and
// decoded. Feeding them in pieces must give the same messages as feeding them whole, and every
// answer built from what decodes must serialise to JSON that parses.

#include "fuzz_check.h"
#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/transport/frame_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using kelm::fuzz::check;

namespace {

struct Decoded {
  std::vector<std::string> frames;
  bool faulted = false;
};

// Feeds the decoder piece bytes at a time and collects the frame bodies. piece must be above zero,
// or the loop would never advance.
Decoded decode_frames(std::string_view bytes, std::size_t piece) {
  kelm_lsp::FrameDecoder decoder;
  Decoded decoded;
  for (std::size_t at = 0; at < bytes.size() && !decoded.faulted; at += piece) {
    decoder.feed(bytes.substr(at, piece));
    // One feed can complete several frames, so the decoder is drained before more bytes go in.
    for (;;) {
      auto next = decoder.next();
      if (auto* frame = std::get_if<kelm_lsp::FrameDecoder::Frame>(&next)) {
        decoded.frames.push_back(std::move(frame->body));
        continue;
      }
      // Any result other than a frame ends the draining; a fault also ends the outer loop, so
      // nothing is fed after it.
      decoded.faulted = std::holds_alternative<kelm_lsp::FrameDecoder::Fault>(next);
      break;
    }
  }
  return decoded;
}

void check_answer_serialises(const nlohmann::json& message) {
  const std::string text = kelm_lsp::encode(message);
  check(nlohmann::json::accept(text), "a serialised answer is JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a piece length from 1 to 16 and is not part of the message: 35 gives 1 +
  // 3 = 4.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A step longer than the input hands over everything in one feed.
  const Decoded whole = decode_frames(bytes, bytes.size() + 1);
  const Decoded pieces = decode_frames(bytes, piece);
  check(whole.frames == pieces.frames && whole.faulted == pieces.faulted, "pieces decode as the whole does");
  // Walking the whole decoding is enough, since the check above proved the pieces gave equal
  // frames. Requests, malformed messages and notifications are each turned into an outgoing
  // message built from their own decoded fields.
  for (const std::string& body : whole.frames) {
    const kelm_lsp::Incoming message = kelm_lsp::decode_message(body);
    if (const auto* request = std::get_if<kelm_lsp::Request>(&message)) {
      check_answer_serialises(kelm_lsp::result_message(request->id, request->params));
    } else if (const auto* bad = std::get_if<kelm_lsp::Malformed>(&message)) {
      check_answer_serialises(kelm_lsp::error_message(bad->id, bad->error));
    } else if (const auto* note = std::get_if<kelm_lsp::Notification>(&message)) {
      check_answer_serialises(kelm_lsp::notification_message(note->method, note->params));
    }
  }
  return 0;
}
