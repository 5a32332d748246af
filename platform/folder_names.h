#pragma once
// The names of folders, for finding a name spelled in another letter case as Windows would: each
// folder is read once and its names kept while its modification time stays, so that a lookup in
// a folder of 300,000 entries costs a hash lookup instead of reading them all again. For one
// thread; POSIX only (Windows finds names in any letter case itself).
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora::files {

class FolderNames {
 public:
  // The entry of the folder (a native path) whose name folds to the same as name's, the first
  // in directory order; nullopt when there is none or the folder cannot be read.
  std::optional<std::string> Find(const std::string& folder, const std::string& name);

  // Folded name (UTF-8) → the entry's name, for a name and its letter-case variants.
  static std::string Folded(const std::string& name);

 private:
  struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    std::unordered_map<std::string, std::string> byFolded;
  };
  // Folders kept at once; beyond it all are read again as they are asked for.
  static constexpr std::size_t kKeptFolders = 64;

  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace velmora::files
