/*
 * Escapes control characters for display and writes lines to standard error; the sink does no
 * escaping itself, so mod text has to go through `terminal_safe` first.
 */
#include "kelm/merge/resolution/terminal_text.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

namespace kelm::merge::resolution::terminal_text {

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // A C1 control in UTF-8: some terminals act on these as on ESC sequences.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      // The escape already stands for both bytes of the pair.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

LineSink stderr_lines() {
  return [](std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::size_t done = 0;
    while (done < whole.size()) {
      const ssize_t n = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
      // An interrupted write is tried again from the same offset; a partial one continues after
      // the bytes already written.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  };
}

}  // namespace kelm::merge::resolution::terminal_text
