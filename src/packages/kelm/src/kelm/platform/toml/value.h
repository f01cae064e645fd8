#pragma once
// An owned TOML value of any kind, dates and times included. Records that keep "any TOML
// value" hold it, and the writer turns a table of them back into text. Tables keep their keys
// in the order given, which is the order the writer uses.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelm::platform::toml {

struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  friend bool operator==(const Time&, const Time&) = default;
};

// A local date, a local time, a local date-time or an offset date-time.
struct DateTime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<std::int16_t> offset_minutes;  // only with both a date and a time
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Value;
using Array = std::vector<Value>;
using Table = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  using Storage = std::variant<std::string, std::int64_t, double, bool, DateTime, Array, Table>;

  Value() : storage_(Table{}) {}
  Value(std::string v) : storage_(std::move(v)) {}
  Value(const char* v) : storage_(std::string(v)) {}
  Value(std::int64_t v) : storage_(v) {}
  Value(int v) : storage_(std::int64_t{v}) {}
  Value(double v) : storage_(v) {}
  Value(bool v) : storage_(v) {}
  Value(DateTime v) : storage_(v) {}
  Value(Array v) : storage_(std::move(v)) {}
  Value(Table v) : storage_(std::move(v)) {}

  const Storage& storage() const { return storage_; }
  template <typename T> bool is() const { return std::holds_alternative<T>(storage_); }
  template <typename T> const T& as() const { return std::get<T>(storage_); }
  template <typename T> T& as() { return std::get<T>(storage_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage storage_;
};

}  // namespace kelm::platform::toml
