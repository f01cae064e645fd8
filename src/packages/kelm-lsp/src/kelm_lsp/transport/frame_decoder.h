#pragma once
// The Content-Length framing of the editor connection, as a pure decoder over bytes fed in any
// pieces, so that the reading loop, the tests and the fuzz target share it.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace kelm_lsp {

// The largest message body accepted; a bigger one ends the connection instead of being
// buffered.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} << 20;

// Headers are short; a header block that grows past this has no usable Content-Length.
inline constexpr std::size_t kMaxHeaderBytes = 8192;

class FrameDecoder {
 public:
  struct NeedMore {};
  struct Frame {
    std::string body;
  };
  struct Fault {
    std::string message;
  };
  using Next = std::variant<NeedMore, Frame, Fault>;

  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The next complete message, or NeedMore, or a Fault after which the stream is unusable.
  Next next();

  // Bytes fed but not yet returned (a partial message at end of input).
  bool has_partial() const { return consumed_ < buffer_.size(); }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
};

}  // namespace kelm_lsp
