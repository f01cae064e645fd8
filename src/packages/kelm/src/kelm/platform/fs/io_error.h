#pragma once
// An input/output error as the loaders of user files report it: an operating-system failure,
// or a failure of the loader itself with its own text, of kind "other" (for example a TOML
// reading error) or "invalid data".

#include <optional>
#include <string>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

class IoError {
 public:
  enum class Kind { Os, Other, InvalidData };

  static IoError os(FsError error) {
    // The text first: the arguments of one call may be evaluated in any order.
    std::string text = error.display();
    return IoError(Kind::Os, std::move(text), std::move(error));
  }
  // The operating system's failure under a text of the caller's (a context before the
  // system's text, or a sentence of its own), keeping the error number as the kind.
  static IoError os_with_text(FsError error, std::string text) {
    return IoError(Kind::Os, std::move(text), std::move(error));
  }
  static IoError other(std::string message) { return IoError(Kind::Other, std::move(message), std::nullopt); }
  static IoError invalid_data(std::string message) {
    return IoError(Kind::InvalidData, std::move(message), std::nullopt);
  }

  Kind kind() const { return kind_; }
  const std::string& display() const { return text_; }
  // The operating system's error when the failure was one.
  const std::optional<FsError>& fs_error() const { return fs_; }
  bool not_found() const { return fs_ && fs_->not_found(); }

 private:
  IoError(Kind kind, std::string text, std::optional<FsError> fs)
      : kind_(kind), text_(std::move(text)), fs_(std::move(fs)) {}
  Kind kind_;
  std::string text_;
  std::optional<FsError> fs_;
};

}  // namespace kelm::platform::fs
