#pragma once
// Test helper: a merged tree written back as script text on one line, blanks squeezed.

#include <gtest/gtest.h>

#include <string>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/kernel/tree/rendering.h"

namespace kelm::merge::kernel::testing {

inline std::string squeeze(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::string merged_text(const tree::NormalizedTree& t) {
  const auto rendered = tree::render_file("test.txt", t);
  if (!rendered) return "rendering failed: " + rendered.error().display();
  return squeeze(game::eu4::script::emit::emit_statements(rendered->statements));
}

}  // namespace kelm::merge::kernel::testing
