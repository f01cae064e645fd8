// Verbosity levels, target filters, line shapes and routing of the three logging layers.
#include "kelm/logging/layers.h"
#include "kelm/logging/level.h"
#include "kelm/logging/log.h"
#include "kelm/logging/target_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelm::logging {
namespace {

TEST(Verbosity, MapsTimesVerboseMinusTimesQuietToALevel) {
  // Each n is the count of -v flags minus the count of -q flags, so one -v with two -q gives 1 - 2
  // = -1, Error. The ends clamp: -5 gives the same Off as -2, and 5 the same Trace as 3.
  const std::vector<std::pair<int, Level>> table = {
      {-5, Level::Off},  {-2, Level::Off},   {-1, Level::Error}, {0, Level::Warn},
      {1, Level::Info},  {2, Level::Debug},  {3, Level::Trace},  {5, Level::Trace},
  };
  for (const auto& [n, level] : table) {
    SCOPED_TRACE(n);
    EXPECT_EQ(level_for_verbosity(n), level);
  }
}

TEST(Verbosity, EventPassesAtOrAboveTheThresholdAndNeverAtOff) {
  // The event's level comes first and the threshold second; swapping them would invert the results
  // for unequal levels.
  EXPECT_TRUE(passes(Level::Error, Level::Warn));
  EXPECT_TRUE(passes(Level::Warn, Level::Warn));
  EXPECT_FALSE(passes(Level::Info, Level::Warn));
  EXPECT_TRUE(passes(Level::Trace, Level::Trace));
  EXPECT_FALSE(passes(Level::Error, Level::Off));
}

TEST(TargetFilter, LongestMatchingPrefixDecidesElseTheDefault) {
  TargetFilter filter(Level::Warn);
  // Added as middle, longest, shortest, so the order of insertion cannot decide. All three match
  // "kelm::merge::output::commit": the first added would give Debug and the last Info, and only
  // the longest gives Error.
  filter.with("kelm::merge", Level::Debug).with("kelm::merge::output", Level::Error).with("kelm", Level::Info);
  EXPECT_EQ(filter.level_for("kelm::merge::output::commit"), Level::Error);
  EXPECT_EQ(filter.level_for("kelm::merge::kernel"), Level::Debug);
  EXPECT_EQ(filter.level_for("kelm::check"), Level::Info);
  EXPECT_EQ(filter.level_for("other"), Level::Warn);
  EXPECT_TRUE(filter.passes(Level::Debug, "kelm::merge::kernel"));
  // The Error entry replaces the Warn default for this target instead of combining with it, so
  // Warn is refused.
  EXPECT_FALSE(filter.passes(Level::Warn, "kelm::merge::output"));
}

// A span owns nothing, so a caller with fields keeps them in a named vector that outlives the use
// of the event.
Event event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields = {}) {
  return Event{level, target, message, fields};
}

TEST(LineShape, LogLayerRightAlignsTheLevelAndAppendsFields) {
  const Layer plain{TargetFilter(Level::Trace), LineShape::LevelAndMessage, false};
  const std::vector<Field> fields = {field("path", "common/x.txt"), field("line", 12)};
  // The level is padded on the left to five columns: WARN gains a space, while ERROR below already
  // fills the width.
  EXPECT_EQ(format_line(plain, event(Level::Warn, "t", "cannot read")), " WARN cannot read\n");
  EXPECT_EQ(format_line(plain, event(Level::Info, "t", "loaded", fields)), " INFO loaded path=common/x.txt line=12\n");
  EXPECT_EQ(format_line(plain, event(Level::Error, "t", "x")), "ERROR x\n");
  EXPECT_EQ(format_line(plain, event(Level::Trace, "t", "x")), "TRACE x\n");
  EXPECT_EQ(format_line(plain, event(Level::Debug, "t", "x")), "DEBUG x\n");
}

TEST(LineShape, ProgressLayersPrintMessageAndFieldsOnly) {
  // The filter is Off, yet a line is still produced: format_line only shapes text, and filtering
  // has to happen before it.
  const Layer progress{TargetFilter(Level::Off), LineShape::MessageOnly, false};
  const std::vector<Field> fields = {field("elapsed_ms", 40)};
  EXPECT_EQ(format_line(progress, event(Level::Info, kCheckProgressTarget, "[merge] plan: done", fields)),
            "[merge] plan: done elapsed_ms=40\n");
}

TEST(LineShape, ColourWrapsTheLevelName) {
  const Layer coloured{TargetFilter(Level::Trace), LineShape::LevelAndMessage, true};
  // The padding space sits inside the colour codes, and the space that separates level from
  // message comes after the reset.
  EXPECT_EQ(format_line(coloured, event(Level::Warn, "t", "m")), "\x1b[33m WARN\x1b[0m m\n");
  EXPECT_EQ(format_line(coloured, event(Level::Error, "t", "m")), "\x1b[31mERROR\x1b[0m m\n");
}

TEST(NoColor, OnlyANonEmptyUnicodeValueTurnsColourOff) {
  // A null pointer stands for an unset variable, as getenv reports it.
  EXPECT_TRUE(colour_for_no_color(nullptr));
  EXPECT_TRUE(colour_for_no_color(""));
  // These bytes are not valid UTF-8, so the value counts as if it were unset and colour stays on.
  EXPECT_TRUE(colour_for_no_color("\xff\xfe"));
  EXPECT_FALSE(colour_for_no_color("1"));
  // The value is not read as a boolean: "0" turns colour off just as "1" does.
  EXPECT_FALSE(colour_for_no_color("0"));
}

TEST(NoColor, EveryStandardLayerReadsTheVariable) {
  ::setenv("NO_COLOR", "yes", 1);
  // The variable is read at each call to standard_layers, so the second loop sees the new value
  // within the same process.
  for (const Layer& layer : standard_layers({})) EXPECT_FALSE(layer.colour);
  ::setenv("NO_COLOR", "", 1);
  for (const Layer& layer : standard_layers({})) EXPECT_TRUE(layer.colour);
  LayerSettings plain;
  plain.colour = false;  // --no-color, or a stream that is no terminal
  // NO_COLOR is still empty here, which permits colour, so it is the setting alone that turns it
  // off. Colour needs the consent of both.
  for (const Layer& layer : standard_layers(plain)) EXPECT_FALSE(layer.colour);
  ::unsetenv("NO_COLOR");
}

// Runs the standard layers with a sink that stores the finished lines. The sink captures this, so
// a copied or moved object would go on writing into the first one's lines; keep it as a plain
// local.
struct Captured {
  // Declared before subscriber so that it is built first and destroyed last, and the sink never
  // outlives its target.
  std::vector<std::string> lines;
  Subscriber subscriber;

  explicit Captured(const LayerSettings& settings)
      : subscriber(without_colour(standard_layers(settings)), [this](std::string_view l) { lines.emplace_back(l); }) {}

  // Clears the flag after the layers are built, so the expected lines hold whatever NO_COLOR says
  // in the environment.
  static std::vector<Layer> without_colour(std::vector<Layer> layers) {
    for (Layer& l : layers) l.colour = false;
    return layers;
  }
};

TEST(Routing, ProgressEventsNeverReachTheLogLayer) {
  // The log layer is wide open at Trace and both progress streams are off, so even the Error on a
  // progress target has nowhere to go.
  Captured c(LayerSettings{Level::Trace, false, false});
  c.subscriber.on_event(event(Level::Info, kCheckProgressTarget, "[kelm] check: start"));
  c.subscriber.on_event(event(Level::Error, kGraphProgressTarget, "family failed"));
  c.subscriber.on_event(event(Level::Debug, "kelm::input", "resolved"));
  EXPECT_EQ(c.lines, (std::vector<std::string>{"DEBUG resolved\n"}));
}

TEST(Routing, ProgressStreamsIgnoreTheLogLevel) {
  Captured c(LayerSettings{Level::Off, true, true});
  c.subscriber.on_event(event(Level::Info, kCheckProgressTarget, "[merge] analyze: start"));
  c.subscriber.on_event(event(Level::Info, kGraphProgressTarget, "graph family common/x"));
  // Progress streams let Info through but stop at Debug, whatever the log level is.
  c.subscriber.on_event(event(Level::Debug, kGraphProgressTarget, "too detailed"));
  c.subscriber.on_event(event(Level::Error, "kelm::input", "hidden by -qq"));
  EXPECT_EQ(c.lines, (std::vector<std::string>{"[merge] analyze: start\n", "graph family common/x\n"}));
  // The answer depends on the target: no layer takes this one when the log level is Off, while the
  // check target still has its own stream.
  EXPECT_FALSE(c.subscriber.enabled(Level::Error, "kelm::input"));
  EXPECT_TRUE(c.subscriber.enabled(Level::Info, kCheckProgressTarget));
}

TEST(Routing, StreamsThatAreOffStaySilent) {
  // The second setting switches the graph stream and the third the check stream.
  Captured c(LayerSettings{Level::Warn, false, true});
  c.subscriber.on_event(event(Level::Info, kGraphProgressTarget, "graph"));
  c.subscriber.on_event(event(Level::Info, kCheckProgressTarget, "check"));
  c.subscriber.on_event(event(Level::Warn, "kelm::x", "warned"));
  c.subscriber.on_event(event(Level::Info, "kelm::x", "informed"));
  EXPECT_EQ(c.lines, (std::vector<std::string>{"check\n", " WARN warned\n"}));
}

TEST(Install, LayersWriteToStandardErrorAndInstallOnlyOnce) {
  // Installing is process-wide and cannot be repeated, so it happens in the child process of the
  // exit test. Exit code 3 means the first install failed, 4 that the second was accepted or gave
  // another message.
  EXPECT_EXIT(
      {
        ::setenv("NO_COLOR", "1", 1);
        if (!install_standard_layers(LayerSettings{Level::Info, false, true})) std::_Exit(3);
        KELM_DEBUG("kelm::test", "not shown");
        KELM_WARN("kelm::test", "careful {}", 1);
        log_fields(Level::Info, kCheckProgressTarget, {field("elapsed_ms", 5)}, "[kelm] check: done");
        auto again = install_standard_layers(LayerSettings{});
        if (again || again.error().display() != "a process-wide logger has already been installed") std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), " WARN careful 1\n\\[kelm\\] check: done elapsed_ms=5\n");
}

TEST(Install, PlainSinkSeesFieldsAppendedToTheMessage) {
  // This sink takes no fields, so they must arrive folded into the message, as name=value and
  // without quotes: "b=x y".
  EXPECT_EXIT(
      {
        install_sink([](Level, std::string_view, std::string_view message) {
          // A string_view need not end in a NUL, so the length is passed as the precision.
          std::fprintf(stderr, "<%.*s>", static_cast<int>(message.size()), message.data());
        });
        log_fields(Level::Warn, "t", {field("a", 1), field("b", "x y")}, "msg");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "<msg a=1 b=x y>");
}

}  // namespace
}  // namespace kelm::logging
