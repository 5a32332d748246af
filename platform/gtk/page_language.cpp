/*
 * Takes GLib's locale names in order of preference, then cuts, filters and respells each one as a
 * language tag, with a fallback that keeps the list from being empty.
 */
#include "platform/gtk/page_language.h"

#include <glib.h>

#include <algorithm>

namespace velmora::gtk {

std::vector<std::string> PageLanguages(const std::vector<std::string>& localeNames) {
  std::vector<std::string> tags;
  for (const std::string& name : localeNames) {
    // "sr_RS.UTF-8@latin" becomes "sr_RS" here and "sr-RS" below; a name with neither mark is kept
    // whole.
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    const bool wellFormed =
        tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") ==
            std::string::npos &&
        tag.front() != '-' && tag.back() != '-' && tag.find("--") == std::string::npos;
    // Malformed names such as "en__US" are dropped. Of equal tags the first keeps its place, so
    // the order of preference holds.
    if (!wellFormed || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(tag);
  }
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

std::vector<std::string> SystemPageLanguages() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name)
    names.emplace_back(*name);
  return PageLanguages(names);
}

}  // namespace velmora::gtk
