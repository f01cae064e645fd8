/*
 * Puts a compiled session's records into words: the check labels and case prefixes that its log
 * lines are built from, and the messages of its two failure types.
 */
#include "kelm_test/compile/bundle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelm_test::compile {

std::string CheckKind::label() const {
  // With one overload per alternative and no catch-all, a new kind of check does not compile until
  // it has a label. Expect{2, 0} reads "expect.2.0".
  struct Label {
    std::string operator()(const Scope&) const { return "scope"; }
    std::string operator()(const Fixture& f) const { return fmt::format("fixture.{}.{}", f.fixture.display(), f.clause); }
    std::string operator()(const Invoked& i) const { return fmt::format("invoked.{}", i.step); }
    std::string operator()(const Expect& e) const { return fmt::format("expect.{}.{}", e.step, e.clause); }
  };
  return std::visit(Label{}, value);
}

std::string case_prefix(std::string_view marker_prefix, std::uint64_t case_index) {
  return fmt::format("{} c{}", marker_prefix, case_index);
}

std::string Bundle::case_prefix(std::uint64_t case_index) const {
  return compile::case_prefix(marker_prefix, case_index);
}

std::string CompileError::display() const {
  if (!span) return message;
  return fmt::format("{}: {}", span->display(), message);
}

std::string Unsupported::display() const {
  return fmt::format("runner cannot run this session: {}", fmt::join(reasons, "; "));
}

}  // namespace kelm_test::compile
