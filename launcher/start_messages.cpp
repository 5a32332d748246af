/*
 * Picks the message language from the locale variables and builds the launcher's texts in it. The
 * result of MessageLanguage is the first argument of the other functions, which share no state, so
 * a text depends on its arguments alone. The texts carry no line break; main adds that and the
 * program's name on standard error.
 */
#include "launcher/start_messages.h"

namespace velmora {

Language MessageLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* chosen = nullptr;
  // The first value that is set and not empty decides alone: with LC_ALL "C" and LANG
  // "ru_RU.UTF-8" the loop stops at "C", and the result is English.
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && value[0] != '\0') {
      chosen = value;
      break;
    }
  }
  if (chosen == nullptr) return Language::kEnglish;
  const std::string name(chosen);
  // The separator belongs to the test, so that a longer code such as "rue" does not pass as
  // Russian.
  return name == "ru" || name.starts_with("ru_") || name.starts_with("ru.") ? Language::kRussian
                                                                            : Language::kEnglish;
}

std::string NoStartMovieLine(Language language, const std::string& courseFolder) {
  if (language == Language::kRussian)
    return "в папке курса " + courseFolder + " нет файла start.swf";
  return "there is no start.swf in the course folder " + courseFolder;
}

std::string NoPlayerFilesLine(Language language, const std::string& playerFolder) {
  if (language == Language::kRussian)
    return "нет файлов плеера Ruffle в " + playerFolder + ": переустановите velmora";
  return "the Ruffle player's files are missing from " + playerFolder + ": reinstall velmora";
}

std::string PlayerFailedLine(Language language, const std::string& error) {
  if (language == Language::kRussian) return "плеер не запускается: " + error;
  return "the player cannot start: " + error;
}

std::string NoDisplayLine(Language language, const char* display) {
  // An empty DISPLAY counts as unset; a null one must not reach the string concatenation below.
  const bool set = display != nullptr && display[0] != '\0';
  if (language == Language::kRussian)
    return set ? std::string("не удаётся открыть дисплей ") + display
               : "не удаётся открыть дисплей: переменная DISPLAY не задана";
  return set ? std::string("cannot open the display ") + display
             : "cannot open a display: DISPLAY is not set";
}

std::string ChooseCourseTitle(Language language) {
  return language == Language::kRussian ? "Velmora: выберите папку курса"
                                        : "Velmora: choose a course folder";
}

std::string PupilCopyLine(Language language, const std::string& courseFolder,
                          const std::string& copy) {
  if (language == Language::kRussian)
    return "в папку курса " + courseFolder + " нельзя записывать: результаты сохраняются в " + copy;
  return "the course folder " + courseFolder + " cannot be written: the results are kept in " +
         copy;
}

}  // namespace velmora
