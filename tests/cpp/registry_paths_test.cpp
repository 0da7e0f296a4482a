// Lexical path operations of the namespace registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "registry/path_names.h"

namespace kiv::registry {
namespace {

// Normalizing is textual. Repeated slashes collapse, "." drops, ".." removes the previous segment
// and stays at the root when there is none, and a trailing slash goes.
TEST(RegistryPathNames, LexicallyNormal) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},           {"/a/b", "/a/b"}, {"//a///b/", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/b/../c", "/a/c"},
      {"/a/../../x", "/x"}, {"/..", "/"},     {"/a/b/..", "/a"},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(lexically_normal(path), normal) << path;
}

// A trailing slash is ignored. A name at the root has parent "/", a single relative name has
// parent "", and the root and the empty path have no parent.
TEST(RegistryPathNames, ParentPath) {
  EXPECT_EQ(parent_path("a/b"), "a");
  EXPECT_EQ(parent_path("a/b/"), "a");
  EXPECT_EQ(parent_path("/a"), "/");
  EXPECT_EQ(parent_path("//a"), "/");
  EXPECT_EQ(parent_path("a"), "");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
}

// A base counts only up to a segment boundary, so "/rx/a" is not under "/r". The base itself gives
// "", and join_path adds no second slash after the root.
TEST(RegistryPathNames, RelativeUnderComparesWholeComponents) {
  EXPECT_EQ(relative_under("/r", "/r/a/b"), "a/b");
  EXPECT_EQ(relative_under("/r", "/r"), "");
  EXPECT_EQ(relative_under("/r", "/rx/a"), std::nullopt);
  EXPECT_EQ(relative_under("/r", "/a"), std::nullopt);
  EXPECT_EQ(relative_under("/", "/a/b"), "a/b");
  EXPECT_EQ(relative_under("/", "/"), "");
  EXPECT_EQ(join_path("/", "a"), "/a");
  EXPECT_EQ(join_path("/r", "a"), "/r/a");
}

// Comparing segment by segment puts "a" and everything under it before "a-b", even though "-"
// sorts before "/" as a byte. Bytes compare unsigned, so "B" comes first and 0xff last.
TEST(RegistryPathNames, SortsComponentByComponent) {
  std::vector<std::string> paths = {"a-b", "a/b", "ab/c", "a/c", "a", "a/b/c", "B", "\xff"};
  std::sort(paths.begin(), paths.end(),
            [](const std::string& l, const std::string& r) { return path_components_less(l, r); });
  EXPECT_EQ(paths, (std::vector<std::string>{"B", "a", "a/b", "a/b/c", "a/c", "a-b", "ab/c", "\xff"}));
}

}  // namespace
}  // namespace kiv::registry
