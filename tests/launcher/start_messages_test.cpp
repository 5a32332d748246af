/*
 * Checks which language the launcher's start-up messages take from three locale settings, and how
 * those messages are worded in English and Russian.
 */
#include "launcher/start_messages.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(StartMessages, TheLanguageIsPosixsChoice) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    Language expected;
  };
  // The first setting that is neither null nor empty decides, in the order all, messages, lang:
  // "C.UTF-8" in the first gives English though the other two say ru_RU, while two empty strings
  // fall through to "ru". The language code has to match whole, so "rue_IN" is English.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "ru_RU.UTF-8", Language::kRussian},
      {nullptr, "ru_UA.UTF-8", "en_GB.UTF-8", Language::kRussian},
      {"C.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", Language::kEnglish},
      {"", "", "ru", Language::kRussian},
      {nullptr, nullptr, "rue_IN", Language::kEnglish},
      {nullptr, nullptr, "de_DE.UTF-8", Language::kEnglish},
  };
  // A null char pointer must not be streamed, so an unset value is shown as "-".
  for (const Case& c : cases)
    EXPECT_EQ(MessageLanguage(c.all, c.messages, c.lang), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
}

TEST(StartMessages, EachLineSaysWhatIsMissingAndWhere) {
  EXPECT_EQ(NoPlayerFilesLine(Language::kEnglish, "/usr/share/velmora/ruffle"),
            "the Ruffle player's files are missing from /usr/share/velmora/ruffle: reinstall "
            "velmora");
  EXPECT_EQ(NoPlayerFilesLine(Language::kRussian, "/usr/share/velmora/ruffle"),
            "нет файлов плеера Ruffle в /usr/share/velmora/ruffle: переустановите velmora");
  EXPECT_EQ(NoStartMovieLine(Language::kRussian, "/media/cd"),
            "в папке курса /media/cd нет файла start.swf");
  EXPECT_EQ(NoDisplayLine(Language::kEnglish, ":7"), "cannot open the display :7");
  // A null and an empty display name both count as DISPLAY not being set.
  EXPECT_EQ(NoDisplayLine(Language::kEnglish, nullptr),
            "cannot open a display: DISPLAY is not set");
  EXPECT_EQ(NoDisplayLine(Language::kRussian, ""),
            "не удаётся открыть дисплей: переменная DISPLAY не задана");
  EXPECT_NE(PupilCopyLine(Language::kEnglish, "/media/cd", "/h/x/res.cfg").find("/h/x/res.cfg"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
