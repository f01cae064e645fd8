#pragma once
// One completion proposal as the server keeps it before it becomes a protocol item.

#include <cstdint>
#include <string>

namespace kelm_lsp {

struct CompletionCandidate {
  std::string label;
  std::string insert_text;
  std::string detail;
  int kind = 0;           // the protocol's completion item kind
  std::uint8_t rank = 0;  // the group it is ordered in; workspace candidates are 4

  friend bool operator==(const CompletionCandidate&, const CompletionCandidate&) = default;
};

}  // namespace kelm_lsp
