#pragma once
// The player page's languages from the system's locale names, so that Ruffle's own messages
// (a movie it cannot read, say) are in the pupil's language.
#include <string>
#include <vector>

namespace velmora::ruffle {

// Language tags ("ru-RU", "ru") for locale names as the C library spells them ("ru_RU.UTF-8",
// "ru_RU", "ru", "C"), in their order, without repeats. "C" and "POSIX" name no language, and
// the engine would pass them on as a tag Ruffle rejects: with nothing else, "en-US". Each front
// end gives it the names its system lists.
std::vector<std::string> PageLanguages(const std::vector<std::string>& localeNames);

}  // namespace velmora::ruffle
