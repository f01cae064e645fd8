/*
 * Runs sweep_runtime_base on real temporary directories with a fixed clock and checks which
 * entries of a runtime base are deleted and which stay. The tests build layers, backdate them with
 * set_modified, call the sweep with kSweepMaxAge and kSweepNow, then look at what is left on disk.
 * A layer's contents must be complete before its time is set, since adding an entry to a directory
 * renews that directory's modification time.
 */
#include "kelm_runner/lib/sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "kelm_runner/lib/runtime_base.h"
#include "kelm/platform/fs/lock.h"
#include "testing/temp_dir.h"

namespace kelm_runner {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A fixed "now" on a whole second, so that ages are exact.
const Clock::time_point kSweepNow = Clock::time_point(std::chrono::seconds(1'800'000'000));
constexpr std::chrono::seconds kSweepMaxAge{7200};

// AT_SYMLINK_NOFOLLOW stamps a link itself and leaves its target's time alone. The ASSERT returns
// only from this helper, so the calling test records the failure but goes on.
void set_modified(const fs::path& path, Clock::time_point when) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct SweepCase {
  std::string name;
  std::function<void(const fs::path& layer)> build;  // fills the entry at `layer`
  // Subtracted from kSweepNow, so a negative age gives a modification time in the future.
  std::chrono::seconds age;
  bool removed;
};

// The temporary stream closes at the end of its statement, so the marker is on disk before a
// caller sets the layer's time.
void layer_with_marker(const fs::path& layer) {
  fs::create_directories(layer);
  std::ofstream(layer / kRuntimeMarker) << "1\n";
}

TEST(SweepRuntimeBase, RemovesOnlyUnexemptedLayersOlderThanTheMaximum) {
  kelm::testing::TempDir dir;
  const fs::path base = dir / "kelm-rt";
  fs::create_directory(base);
  const fs::path elsewhere = dir / "elsewhere";
  // A complete layer with a real marker, so the two link cases below would look valid to a sweep
  // that followed links.
  layer_with_marker(elsewhere);

  // The limit itself is still kept: 7200 seconds stays, 7201 goes. The other cases that stay,
  // apart from the future one, are 72000 seconds old, so their age cannot be what saves them.
  const SweepCase cases[] = {
      {"exactly-max", layer_with_marker, kSweepMaxAge, false},
      {"one-second-more", layer_with_marker, kSweepMaxAge + std::chrono::seconds(1), true},
      {"in-the-future", layer_with_marker, -std::chrono::seconds(60), false},
      {"no-marker", [](const fs::path& l) { fs::create_directory(l); }, kSweepMaxAge * 10, false},
      {"marker-is-directory",
       [](const fs::path& l) { fs::create_directories(l / kRuntimeMarker); }, kSweepMaxAge * 10, false},
      {"marker-is-link",
       [&](const fs::path& l) {
         fs::create_directory(l);
         fs::create_symlink(elsewhere / kRuntimeMarker, l / kRuntimeMarker);
       },
       kSweepMaxAge * 10, false},
      {"exempted",
       [](const fs::path& l) {
         layer_with_marker(l);
         fs::create_directory(l / kPlayerRuntimeMarker);
       },
       kSweepMaxAge * 10, false},
      {"linked-layer", [&](const fs::path& l) { fs::create_directory_symlink(elsewhere, l); }, kSweepMaxAge * 10,
       false},
      {"stale-file", [](const fs::path& l) { std::ofstream(l) << "x"; }, kSweepMaxAge * 10, false},
  };
  for (const SweepCase& c : cases) {
    c.build(base / c.name);
    set_modified(base / c.name, kSweepNow - c.age);
  }
  sweep_runtime_base(base, kSweepMaxAge, kSweepNow);
  for (const SweepCase& c : cases) {
    // symlink_status looks at the entry itself, so "linked-layer" counts as present only while the
    // link is there, whatever its target.
    EXPECT_EQ(!fs::exists(fs::symlink_status(base / c.name)), c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(elsewhere / kRuntimeMarker));
}

TEST(SweepRuntimeBase, StaleLayerGoesWithoutTouchingLinkTargets) {
  kelm::testing::TempDir dir;
  const fs::path game = dir / "game";
  dir.write("game/common/a.txt", "a");
  dir.write("game/eu4.exe", "exe");
  const fs::path layer = dir / "kelm-rt" / "run";
  layer_with_marker(layer);
  fs::create_directory_symlink(game / "common", layer / "common");
  fs::create_directories(layer / "gfx" / "fonts");
  fs::create_symlink(game / "eu4.exe", layer / "gfx" / "fonts" / "eu4.exe");
  set_modified(layer, kSweepNow - kSweepMaxAge * 2);

  sweep_runtime_base(dir / "kelm-rt", kSweepMaxAge, kSweepNow);
  EXPECT_FALSE(fs::exists(layer));
  EXPECT_EQ(kelm::testing::slurp(game / "common" / "a.txt"), "a");
  EXPECT_EQ(kelm::testing::slurp(game / "eu4.exe"), "exe");
}

TEST(SweepRuntimeBase, LayerWhoseMarkerIsLockedStays) {
  kelm::testing::TempDir dir;
  const fs::path layer = dir / "kelm-rt" / "live";
  layer_with_marker(layer);
  set_modified(layer, kSweepNow - kSweepMaxAge * 2);
  {
    // The layer is 14400 seconds old, twice the maximum, so only this lock can keep it. It is
    // released at the end of the block, and the same sweep then removes the layer.
    auto held = kelm::platform::fs::FileLock::acquire(layer / kRuntimeMarker, kelm::platform::fs::LockMode::Exclusive);
    ASSERT_TRUE(held);
    sweep_runtime_base(dir / "kelm-rt", kSweepMaxAge, kSweepNow);
    EXPECT_TRUE(fs::exists(layer / kRuntimeMarker));
  }
  // Once the owner is gone (a killed process) the layer is swept as any other.
  sweep_runtime_base(dir / "kelm-rt", kSweepMaxAge, kSweepNow);
  EXPECT_FALSE(fs::exists(layer));
}

TEST(SweepRuntimeBase, MissingBaseIsANoOp) {
  kelm::testing::TempDir dir;
  sweep_runtime_base(dir / "absent", kSweepMaxAge, kSweepNow);
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

}  // namespace
}  // namespace kelm_runner
