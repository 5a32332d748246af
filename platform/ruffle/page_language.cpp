/*
 * Cuts each locale name down to a language tag, skips what is malformed or already listed, and
 * falls back to one default so the result is never empty.
 */
#include "platform/ruffle/page_language.h"

#include <algorithm>

namespace velmora::ruffle {

std::vector<std::string> PageLanguages(const std::vector<std::string>& localeNames) {
  std::vector<std::string> tags;
  for (const std::string& name : localeNames) {
    // Without a dot or at sign, npos keeps the whole name; "ru_RU.UTF-8" becomes "ru_RU" here.
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    const bool wellFormed =
        tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") ==
            std::string::npos &&
        tag.front() != '-' && tag.back() != '-' && tag.find("--") == std::string::npos;
    if (!wellFormed || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(tag);
  }
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace velmora::ruffle
