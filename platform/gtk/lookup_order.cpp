/*
 * Walks the objects loaded in this process and appends to a preload list the full paths of those
 * whose file name has a wanted prefix.
 */
#include "platform/gtk/lookup_order.h"

#include <link.h>

namespace velmora::gtk {
namespace {

std::vector<std::string> LoadedPaths() {
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // The main program comes with an empty name and the vDSO with a bare one; neither is a
        // path to preload.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        return 0;
      },
      &paths);
  return paths;
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Entries of an LD_PRELOAD list: separated by colons or spaces.
bool Listed(std::string_view list, std::string_view path) {
  std::size_t from = 0;
  // With "/a.so:/b.so", 11 characters long, end is 5, then 11; from becomes 12 and the loop ends.
  while (from <= list.size()) {
    std::size_t end = list.find_first_of(": ", from);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(from, end - from) == path) return true;
    from = end + 1;
  }
  return false;
}

}  // namespace

std::string PreloadList(const std::vector<std::string_view>& names, std::string_view current) {
  std::string list(current);
  const std::vector<std::string> loaded = LoadedPaths();
  for (const std::string_view name : names) {
    for (const std::string& path : loaded) {
      // Listed sees the list as it grows, so a path matching two names goes in once.
      if (!FileName(path).starts_with(name) || Listed(list, path)) continue;
      if (!list.empty()) list += ':';
      list += path;
    }
  }
  return list;
}

}  // namespace velmora::gtk
