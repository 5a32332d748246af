#include "store/settings_location.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"

namespace velmora {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

std::string FolderName(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "course" : name;
}

// FNV-1a: the same name for a course in every build and every run.
std::string PathHash(const std::string& path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of("\\/"));
}

std::vector<std::uint8_t> BytesOf(const std::string& path) {
  files::File file = files::File::OpenForReading(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

std::string PupilCopyPath(const std::string& dataHome, const std::string& absolute) {
  return Join(dataHome, "velmora\\courses\\" + FolderName(absolute) + "-" + PathHash(absolute) +
                            "\\data\\res.cfg");
}

SettingsPlace FindSettings(const std::string& course, const std::string& absolute,
                           const std::string& dataHome) {
  const std::string data = Join(course, "data");
  const SettingsPlace own{Join(data, "res.cfg"), false};
  if (dataHome.empty()) return own;
  const bool writable = files::FolderExists(data)
                            ? files::FolderWritable(data)
                            : files::FolderWritable(course.empty() ? "." : course);
  if (writable) return own;
  const SettingsPlace copy{PupilCopyPath(dataHome, absolute), true};
  // Until the launcher has made the copy, the course's own file is what it would start from.
  return files::FileExists(copy.path) || !files::FileExists(own.path) ? copy : own;
}

SettingsPlace PrepareSettings(const std::string& course, const std::string& absolute,
                              const std::string& dataHome) {
  const std::string data = Join(course, "data");
  const SettingsPlace own{Join(data, "res.cfg"), false};
  if (dataHome.empty()) return own;
  if (files::FolderExists(data) ? files::FolderWritable(data) : files::CreateFolders(data))
    return own;
  const SettingsPlace copy{PupilCopyPath(dataHome, absolute), true};
  if (files::FileExists(copy.path)) return copy;
  if (!files::CreateFolders(FolderOf(copy.path))) return own;
  if (files::FileExists(own.path)) {
    // The window size and the results the course came with go on in the copy.
    try {
      files::ReplaceAtomically(copy.path, BytesOf(own.path), files::kAttrReadOnly);
    } catch (const EInOutError&) {
      // A course file that cannot be read cannot be kept either: the copy starts empty, and the
      // pupil's results are still kept there.
    }
  }
  return copy;
}

}  // namespace velmora
