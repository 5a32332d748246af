#pragma once
// What the program says on standard error when a course cannot start or keeps its results
// elsewhere: one line each, in the user's language, with what is missing and where it was looked
// for. The boxes keep their own fixed texts.
#include <string>

namespace velmora {

enum class Language { kEnglish, kRussian };

// The language of messages as POSIX chooses it: LC_ALL, else LC_MESSAGES, else LANG (each null
// when unset); Russian for "ru" and "ru_*", English otherwise.
Language MessageLanguage(const char* lcAll, const char* lcMessages, const char* lang);

// Paths are UTF-8 in the system's own spelling.
std::string NoStartMovieLine(Language language, const std::string& courseFolder);
std::string NoPlayerFilesLine(Language language, const std::string& playerFolder);
std::string PlayerFailedLine(Language language, const std::string& error);
// display: DISPLAY's value, null when unset.
std::string NoDisplayLine(Language language, const char* display);
// The title of the folder chooser of a start without a course.
std::string ChooseCourseTitle(Language language);
std::string PupilCopyLine(Language language, const std::string& courseFolder,
                          const std::string& copy);

}  // namespace velmora
