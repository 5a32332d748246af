#include "platform/ruffle/page_language.h"

#include <gtest/gtest.h>

namespace velmora::ruffle {
namespace {

TEST(PageLanguages, FollowTheLocaleAndNeverGiveCToThePlayer) {
  struct Case {
    std::vector<std::string> names;  // as g_get_language_names lists them
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {{"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"}, {"ru-RU", "ru"}},
      {{"C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{}, {"en-US"}},
      // LANGUAGE's list comes first, each entry with its fallbacks.
      {{"uk_UA", "uk", "ru_RU.UTF-8", "ru_RU", "ru", "C"}, {"uk-UA", "uk", "ru-RU", "ru"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {{"de_DE.ISO-8859-1@euro", "de_DE", "de", "C"}, {"de-DE", "de"}},
      // Names no language tag can be made of are left out rather than passed on.
      {{"en_US!", "_x", "x-", "C"}, {"en-US"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageLanguages(c.names), c.tags) << (c.names.empty() ? "" : c.names[0]);
  }
}

}  // namespace
}  // namespace velmora::ruffle
