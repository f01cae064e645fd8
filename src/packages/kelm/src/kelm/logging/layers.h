#pragma once
// The three formatting layers on standard error that a command run installs: the log layer
// (level-tagged lines at the verbosity's level) and two message-only progress streams, one for
// the semantic graph export and one for check and merge stages. No layer prints a timestamp,
// target, thread or source location. Progress events never reach the log layer.

#include "kelm/logging/log.h"
#include "kelm/logging/target_filter.h"

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::logging {

enum class LineShape {
  LevelAndMessage,  // "{level:>5} {message} name=value..."
  MessageOnly,      // "{message} name=value..."
};

struct Layer {
  TargetFilter filter;
  LineShape shape = LineShape::LevelAndMessage;
  bool colour = true;
};

// One line for `event` as `layer` prints it, ending in a line feed.
std::string format_line(const Layer& layer, const Event& event);

// Whether ANSI colour is on for a given value of NO_COLOR (nullptr when unset): only a
// non-empty, valid UTF-8 value turns it off.
bool colour_for_no_color(const char* no_color_value);

struct LayerSettings {
  Level log_level = Level::Warn;
  bool graph_progress = false;  // `graph --mode semantic`
  bool check_progress = false;  // `check` and `merge`
  bool progress_shown = true;   // false with -q: the progress streams go quiet with the log
  bool colour = true;           // false with `--no-color`, or when the stream is no terminal
};

// The three layers in registration order: log, graph progress, check progress. Each is coloured
// when the settings allow it and NO_COLOR, read from the environment as the layer is built, does
// not turn colour off.
std::vector<Layer> standard_layers(const LayerSettings& settings);

// Routes every event to the layers that pass it and writes their lines through `write`, one
// call per line, serialised across threads.
class Subscriber {
 public:
  using Writer = std::function<void(std::string_view line)>;

  Subscriber(std::vector<Layer> layers, Writer write);

  bool enabled(Level level, std::string_view target) const;
  void on_event(const Event& event);

 private:
  std::vector<Layer> layers_;
  Writer write_;
  std::mutex write_mutex_;
};

struct LoggingInstallError {
  std::string display() const { return "a process-wide logger has already been installed"; }
};

// Builds the standard layers writing to standard error and installs them as the process-wide
// sink of the facade; they are coloured only when standard error is a terminal, so that logs
// redirected to a file or a pipe stay plain text. Fails when a sink was installed before.
std::expected<void, LoggingInstallError> install_standard_layers(const LayerSettings& settings);

}  // namespace kelm::logging
