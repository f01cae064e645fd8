/*
 * Compares the output of unified_diff, labels and hunk headers included, with literal expected
 * texts.
 */
#include "kelm/platform/diff/unified_diff.h"

#include <gtest/gtest.h>

namespace kelm::platform::diff {
namespace {

// Expected texts are what `diff -u --label x --label y` prints for the same two files.
TEST(UnifiedDiff, Cases) {
  struct Case {
    const char* name;
    std::string before, after, expected;
  };
  const Case cases[] = {
      {"equal", "a\nb\n", "a\nb\n", ""},
      {"one line changed in the middle",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
       "--- x\n+++ y\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
      {"changes six lines apart share a hunk",
       "1\n2\n3\n4\n5\n6\n7\n8\n", "X\n2\n3\n4\n5\n6\n7\nY\n",
       "--- x\n+++ y\n@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
      {"changes seven lines apart make two hunks",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "X\n2\n3\n4\n5\n6\n7\n8\nY\n",
       "--- x\n+++ y\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+Y\n"},
      {"into an empty text", "a\n", "", "--- x\n+++ y\n@@ -1 +0,0 @@\n-a\n"},
      {"from an empty text", "", "a\nb\n", "--- x\n+++ y\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"last line loses its line feed", "a\nb\n", "a\nb",
       "--- x\n+++ y\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"a removed line next to its blank twin is shown where diff shows it", "a\n}\n\n}\n", "a\n\n\n}\n",
       "--- x\n+++ y\n@@ -1,4 +1,4 @@\n a\n-}\n+\n \n }\n"},
      {"both without a final line feed", "a\nb", "c\nb",
       "--- x\n+++ y\n@@ -1,2 +1,2 @@\n-a\n+c\n b\n\\ No newline at end of file\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(unified_diff(c.before, c.after, "x", "y"), c.expected) << c.name;
}

}  // namespace
}  // namespace kelm::platform::diff
