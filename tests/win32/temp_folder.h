/*
 * Construction makes a new directory, notes where the process was and moves into it; destruction
 * moves back and deletes the whole tree. Write and Read use names as given, so relative ones land
 * in that folder while the object lives. The current directory belongs to the whole process, so
 * nested objects must end in reverse order.
 */
#pragma once
// A fresh folder for one test under the system's temporary folder, made the current
// directory while the test runs.
#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::testing {

class TempFolder {
 public:
  TempFolder() {
    char base[MAX_PATH];
    ::GetTempPathA(MAX_PATH, base);
    // The number is only a starting point: a name already taken leads to n + 1, while another
    // error throws, as no later number would help.
    for (unsigned n = ::GetTickCount() ^ ::GetCurrentProcessId();; ++n) {
      path_ = std::string(base) + "velmora-" + std::to_string(n);
      if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temp folder");
    }
    char previous[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    ::SetCurrentDirectoryA(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // The folder is left before it is removed, because Windows keeps a directory that is some
  // process's current one.
  ~TempFolder() {
    ::SetCurrentDirectoryA(previous_.c_str());
    Remove(path_);
  }

  const std::string& Path() const { return path_; }

  static void Write(const std::string& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // Works depth first, since RemoveDirectoryA takes only empty folders. Attributes are reset
  // beforehand because DeleteFileA refuses a read-only file.
  static void Remove(const std::string& folder) {
    WIN32_FIND_DATAA found;
    const HANDLE h = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Following these two entries would recurse without end or climb out of the folder.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          Remove(path);
        else
          ::DeleteFileA(path.c_str());
      } while (::FindNextFileA(h, &found));
      ::FindClose(h);
    }
    ::RemoveDirectoryA(folder.c_str());
  }

  std::string path_;
  std::string previous_;
};

}  // namespace velmora::testing
