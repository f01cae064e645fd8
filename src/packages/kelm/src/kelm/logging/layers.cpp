/*
 * Turns log events into lines on standard error through filtered layers. install_standard_layers
 * builds one process-wide Subscriber, then gives the facade two plain functions that forward to
 * it. on_event tests an event against each layer's filter, formats it with format_line and writes
 * the line under a mutex. The layers do not change after construction, so filters are read without
 * the lock.
 */
#include "kelm/logging/layers.h"

#include "kelm/logging/level.h"
#include "kelm/logging/progress_heartbeat.h"
#include "kelm/util/utf8_validate.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace kelm::logging {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
    case Level::Off: break;
  }
  return "";
}

// Only the first call reads `settings`, so that call must pass a valid pointer; later ones may
// pass nullptr, and settings given then have no effect.
Subscriber& installed_subscriber(const LayerSettings* settings) {
  // Built on the first (installing) call only; the facade never calls before installation.
  // Never destroyed: threads may still log while the process exits.
  static Subscriber* subscriber = new Subscriber(standard_layers(*settings), [](std::string_view line) {
    // The length is passed along because a string_view need not end in a null character.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
  return *subscriber;
}

// The facade stores bare function pointers, which cannot carry a subscriber, so these functions
// look it up on each call.
void forward_event(const Event& event) { installed_subscriber(nullptr).on_event(event); }
bool forward_enabled(Level level, std::string_view target) {
  return installed_subscriber(nullptr).enabled(level, target);
}

}  // namespace

std::string format_line(const Layer& layer, const Event& event) {
  std::string line;
  if (layer.shape == LineShape::LevelAndMessage) {
    // Padding comes before colouring so that the escape codes do not count towards the width: Info
    // gives " INFO", Error gives "ERROR".
    const std::string padded = fmt::format("{:>5}", level_name(event.level));
    if (layer.colour) {
      line += level_colour(event.level);
      line += padded;
      line += kReset;
    } else {
      line += padded;
    }
    line += ' ';
  }
  line += event.message;
  for (const Field& f : event.fields) {
    line += ' ';
    if (layer.colour) {
      // The name is italic and the equals sign dim, each followed by a reset so that the value
      // prints plain.
      line += fmt::format("\x1b[3m{}\x1b[0m\x1b[2m=\x1b[0m{}", f.name, f.value);
    } else {
      line += f.name;
      line += '=';
      line += f.value;
    }
  }
  line += '\n';
  return line;
}

bool colour_for_no_color(const char* no_color_value) {
  if (no_color_value == nullptr) return true;
  const std::string_view value(no_color_value);
  if (value.empty()) return true;
  return !util::is_valid_utf8(value);
}

std::vector<Layer> standard_layers(const LayerSettings& settings) {
  const auto colour = [&] { return settings.colour && colour_for_no_color(std::getenv("NO_COLOR")); };
  std::vector<Layer> layers;
  // The two Off entries outrank the default as longer prefixes. Without them, a progress event at
  // Info would print here as well as in its own stream once the log level is Info or lower.
  layers.push_back(Layer{TargetFilter(settings.log_level)
                             .with(kGraphProgressTarget, Level::Off)
                             .with(kCheckProgressTarget, Level::Off),
                         LineShape::LevelAndMessage, colour()});
  // The Off default silences every target outside this stream's prefix.
  layers.push_back(Layer{TargetFilter(Level::Off).with(kGraphProgressTarget,
                                                       settings.graph_progress && settings.progress_shown ? Level::Info
                                                                                                          : Level::Off),
                         LineShape::MessageOnly, colour()});
  layers.push_back(Layer{TargetFilter(Level::Off).with(kCheckProgressTarget,
                                                       settings.check_progress && settings.progress_shown ? Level::Info
                                                                                                          : Level::Off),
                         LineShape::MessageOnly, colour()});
  return layers;
}

Subscriber::Subscriber(std::vector<Layer> layers, Writer write)
    : layers_(std::move(layers)), write_(std::move(write)) {}

bool Subscriber::enabled(Level level, std::string_view target) const {
  for (const Layer& layer : layers_) {
    if (layer.filter.passes(level, target)) return true;
  }
  return false;
}

// An event that passes several layers gives one line for each. Formatting stays outside the lock,
// but progress_activity runs inside it, so write_mutex_ is taken before the heartbeat's activity
// mutex; code holding that mutex must not log through here.
void Subscriber::on_event(const Event& event) {
  for (const Layer& layer : layers_) {
    if (!layer.filter.passes(event.level, event.target)) continue;
    const std::string line = format_line(layer, event);
    std::lock_guard lock(write_mutex_);
    write_(line);
    // A line on standard error shows the command is alive: no heartbeat is needed for a while.
    progress_activity();
  }
}

std::expected<void, LoggingInstallError> install_standard_layers(const LayerSettings& settings) {
  LayerSettings on_stderr = settings;
  on_stderr.colour = settings.colour && isatty(STDERR_FILENO) != 0;
  // The subscriber exists before the sink points at it: other threads may log at any time.
  installed_subscriber(&on_stderr);
  // The filter goes in only after the sink is claimed, so a failed install leaves an earlier
  // owner's filter alone. Between the two steps `enabled` lets through all levels but Off, and
  // on_event still applies the layer filters.
  if (!install_event_sink(&forward_event)) return std::unexpected(LoggingInstallError{});
  install_enabled(&forward_enabled);
  return {};
}

}  // namespace kelm::logging
