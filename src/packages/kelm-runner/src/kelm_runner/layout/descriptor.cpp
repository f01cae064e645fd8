/*
 * Builds the two-line descriptor of one mod in memory and hands it to the plain file writer, whose
 * error it passes on.
 */
#include "kelm_runner/layout/descriptor.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kelm_runner/layout/user_file.h"
#include "kelm/playset/descriptor/descriptor_text.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_runner::layout {

std::expected<void, kelm::platform::fs::IoError> write_descriptor(const std::filesystem::path& target,
                                                                  std::string_view name,
                                                                  const std::filesystem::path& directory) {
  using kelm::playset::descriptor::escape_descriptor_value;
  // Native path bytes need not be UTF-8, hence the lossy conversion.
  std::string dir = kelm::util::to_lossy_utf8(directory.native());
  // Done before escaping, so that it cannot alter a backslash belonging to an escape.
  std::ranges::replace(dir, '\\', '/');
  const std::string text =
      fmt::format("name=\"{}\"\npath=\"{}\"\n", escape_descriptor_value(name), escape_descriptor_value(dir));
  return write_user_file(target, text);
}

}  // namespace kelm_runner::layout
