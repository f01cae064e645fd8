#pragma once
// The error of every TOML read: a message, where in the file it arose (the chain of keys from
// the root and the line/column range of the offending key or value) and the file's text, so
// that the rendering can show the source line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelm::platform::toml {

// Line and column, both counted from 1.
struct SourcePosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

struct SourceRange {
  SourcePosition begin;
  SourcePosition end;
  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

class TomlError {
 public:
  TomlError() = default;
  explicit TomlError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const std::optional<SourceRange>& range() const { return range_; }
  // Keys from the root down to the fault; array elements appear as "[index]" segments.
  const std::vector<std::string>& key_path() const { return key_path_; }

  // Builders used while an error travels up through the records that contain the fault.
  TomlError& at(const SourceRange& range) {
    if (!range_) range_ = range;
    return *this;
  }
  TomlError& within(std::string segment) {
    key_path_.insert(key_path_.begin(), std::move(segment));
    return *this;
  }
  TomlError& with_source(std::shared_ptr<const std::string> source) {
    source_ = std::move(source);
    return *this;
  }

  // "a.b[0].c" for the chain of keys.
  std::string dotted_path() const;

  // The message alone when no position is known; otherwise the line and column, the key chain,
  // the source line with a marker under the range, then the message.
  std::string display() const;

 private:
  std::string message_;
  std::optional<SourceRange> range_;
  std::vector<std::string> key_path_;
  std::shared_ptr<const std::string> source_;
};

}  // namespace kelm::platform::toml
