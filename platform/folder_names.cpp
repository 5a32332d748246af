#include "platform/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/text.h"

namespace velmora::files {
namespace {

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string FolderNames::Folded(const std::string& name) {
  // Most names are ASCII: folded in place, without a round trip through UTF-16.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string folded = name;
    for (auto& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return folded;
  }
  std::u16string wide = Utf8ToWide(name);
  for (auto& c : wide) {
    if (c >= u'A' && c <= u'Z')
      c += 0x20;
    else if (c >= 0x0410 && c <= 0x042F)
      c += 0x20;
    else if (c >= 0x0400 && c <= 0x040F)
      c += 0x50;
  }
  return WideToUtf8(wide);
}

std::optional<std::string> FolderNames::Find(const std::string& folder, const std::string& name) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    folders_.erase(folder);
    return std::nullopt;
  }
  auto kept = folders_.find(folder);
  // A change of an entry's name shows in the folder's times; the change time too, should the
  // modification time have been set back.
  const bool current = kept != folders_.end() && kept->second.device == st.st_dev &&
                       kept->second.inode == st.st_ino && Same(kept->second.modified, st.st_mtim) &&
                       Same(kept->second.changed, st.st_ctim);
  if (!current) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    Folder read{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, {}};
    while (const dirent* entry = ::readdir(dir)) {
      // The first in directory order wins, as in a scan.
      read.byFolded.emplace(Folded(entry->d_name), entry->d_name);
    }
    ::closedir(dir);
    if (folders_.size() >= kKeptFolders && kept == folders_.end()) folders_.clear();
    kept = folders_.insert_or_assign(folder, std::move(read)).first;
  }
  const auto found = kept->second.byFolded.find(Folded(name));
  if (found == kept->second.byFolded.end()) return std::nullopt;
  return found->second;
}

}  // namespace velmora::files
