#pragma once
// Errors of the cache store: an input/output error of the operating system (or one of its kinds
// built by the store itself), and `CacheError`, the error of the layer operations.

#include <string>
#include <system_error>
#include <utility>

namespace kelm::platform::cache_store {

// An input/output error: the system error code and the text shown for it.
class IoError {
 public:
  static IoError from_code(std::error_code code);
  static IoError from_errno(int err);
  // Built by the store for an argument it refuses (for example an invalid format version).
  static IoError invalid_input(std::string message);
  // Any other kind with a text of the store's own.
  static IoError with_message(std::error_code code, std::string message);

  const std::error_code& code() const { return code_; }
  const std::string& display() const { return text_; }
  bool is_not_found() const { return code_ == std::errc::no_such_file_or_directory; }

 private:
  IoError(std::error_code code, std::string text) : code_(code), text_(std::move(text)) {}
  std::error_code code_;
  std::string text_;
};

class CacheError {
 public:
  enum class Kind { Io, Message };

  static CacheError io(IoError e) { return CacheError(Kind::Io, std::move(e)); }
  static CacheError message(std::string text) {
    return CacheError(Kind::Message, IoError::with_message(std::make_error_code(std::errc::operation_not_permitted), std::move(text)));
  }

  Kind kind() const { return kind_; }
  // The inner text, nothing added.
  const std::string& display() const { return inner_.display(); }
  const IoError& io_error() const { return inner_; }

 private:
  CacheError(Kind kind, IoError inner) : kind_(kind), inner_(std::move(inner)) {}
  Kind kind_;
  IoError inner_;
};

}  // namespace kelm::platform::cache_store
