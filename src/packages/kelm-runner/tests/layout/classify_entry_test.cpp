/*
 * Checks which of three treatments, leave out, copy or link, an entry gets from its name and from
 * whether it is a directory.
 */
#include "kelm_runner/layout/classify_entry.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelm_runner::layout {
namespace {

struct ClassifyCase {
  std::string_view name;
  // Settles entries that no name rule catches: "common" is linked as a directory but copied as a
  // file.
  bool directory;
  EntryTreatment expected;
};

// The rows mix upper and lower case because names such as "DXGI.DLL" must match in either. The
// whole name counts, not its start: "dxgi.dll.bak" is copied although "dxgi.dll" is left out.
TEST(ClassifyEntry, FollowsTheFirstMatchingRule) {
  const ClassifyCase cases[] = {
      {"plugins", true, EntryTreatment::LeaveOut},
      {"PlugIns", false, EntryTreatment::LeaveOut},
      {"Kelm-Host", true, EntryTreatment::LeaveOut},
      {"kelm-runtime", false, EntryTreatment::LeaveOut},
      {"KELM-PLAYER-RUNTIME", true, EntryTreatment::LeaveOut},
      {"d3d9.dll", false, EntryTreatment::LeaveOut},
      {"DXGI.DLL", false, EntryTreatment::LeaveOut},
      {"dinput8.dll", true, EntryTreatment::LeaveOut},  // a proxy name is left out even as a directory
      {"dxgi.dll.bak", false, EntryTreatment::Copy},
      {"common", true, EntryTreatment::Link},
      {"common", false, EntryTreatment::Copy},
      {"userdir.txt", true, EntryTreatment::Link},  // the file rules do not reach directories
      {"UserDir.txt", false, EntryTreatment::LeaveOut},
      {"console_history.txt", false, EntryTreatment::LeaveOut},
      {"Universal-Checksum-Patcher.exe", false, EntryTreatment::LeaveOut},
      {"eu4.exe", false, EntryTreatment::Copy},
      {"steam_appid.txt", false, EntryTreatment::Copy},
  };
  for (const ClassifyCase& c : cases) {
    EXPECT_EQ(classify_entry(c.name, c.directory), c.expected) << c.name << (c.directory ? " (directory)" : " (file)");
  }
}

}  // namespace
}  // namespace kelm_runner::layout
