#include "platform/gtk/lookup_order.h"

#include <gtest/gtest.h>

namespace velmora::gtk {
namespace {

// Every test process has the C library and the C++ library loaded from absolute paths.
TEST(PreloadList, NamesTheLoadedLibrariesByPathAfterTheUsersOwnList) {
  const std::string libc = PreloadList({"libc.so"}, "");
  ASSERT_FALSE(libc.empty());
  EXPECT_EQ(libc.front(), '/');
  EXPECT_NE(libc.find("/libc.so"), std::string::npos);
  EXPECT_EQ(libc.find(':'), std::string::npos);
  const std::string both = PreloadList({"libc.so", "libstdc++.so"}, "");
  ASSERT_TRUE(both.starts_with(libc + ":"));
  EXPECT_NE(both.find("/libstdc++.so", libc.size()), std::string::npos);

  struct Case {
    std::vector<std::string_view> names;
    std::string current;
    std::string expected;
  };
  const Case cases[] = {
      // Nothing loaded under the name: nothing added, and nothing to set.
      {{"libvelmora_not_loaded.so"}, "", ""},
      {{"libvelmora_not_loaded.so"}, "/opt/mine.so", "/opt/mine.so"},
      // The user's own list stays first and whole.
      {{"libc.so"}, "/opt/mine.so", "/opt/mine.so:" + libc},
      {{"libc.so"}, "/opt/a.so /opt/b.so", "/opt/a.so /opt/b.so:" + libc},
      // Listed already, by the user or twice among the names: once.
      {{"libc.so"}, libc, libc},
      {{"libc.so"}, "/opt/a.so " + libc, "/opt/a.so " + libc},
      {{"libc.so", "libc.so"}, "", libc},
      // A name is the start of a file name, not any part of a path.
      {{"c.so"}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreloadList(c.names, c.current), c.expected)
        << c.names.front() << " after \"" << c.current << "\"";
  }
}

}  // namespace
}  // namespace velmora::gtk
