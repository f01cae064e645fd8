/*
 * Encodes the text with OpenSSL and wraps it in the clipboard sequence.
 */
#include "kelm_cli/tui/term/sequences.h"

#include <openssl/evp.h>

namespace kelm_cli::tui::term::sequences {

std::string copy_to_clipboard(std::string_view text) {
  // Each started group of 3 bytes becomes 4 characters: 5 bytes need 8, plus the NUL that resize
  // drops.
  std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "\x1b]52;c;" + encoded + "\x1b\\";
}

}  // namespace kelm_cli::tui::term::sequences
