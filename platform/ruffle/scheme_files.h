#pragma once
// What the player page's host serves from disk: the course folder and the Ruffle files,
// read-only. A request that would resolve outside its folder (".." steps that climb out, an
// absolute path, a symbolic link that leaves the folder) is refused. Opening files is the
// system's part (posix_scheme_files.cpp, win32_scheme_files.cpp); the names and types are shared.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include "platform/folder_names.h"
#endif

namespace velmora::ruffle {

struct SchemeFile {
  std::string path;      // the real, resolved path of the file
  std::string mimeType;  // the Content-Type to send
};

// What the system opens a file as: a descriptor, or a HANDLE on Windows (-1 for none on both).
#ifdef _WIN32
using FileHandle = std::intptr_t;
#else
using FileHandle = int;
#endif

// An open file, closed with the object.
class FileDescriptor {
 public:
  explicit FileDescriptor(FileHandle fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
  FileHandle Get() const { return fd_; }
  FileHandle Release() { return std::exchange(fd_, -1); }

 private:
  FileHandle fd_;
};

// A file that a request names, opened: what is served is read from this descriptor, so a
// name swapped for a link after the check cannot change what is read.
struct OpenedSchemeFile {
  SchemeFile file;
  FileDescriptor fd;
  std::uint64_t size = 0;
};

class SchemeFiles {
 public:
  // Both folders must exist; they are resolved once, here.
  SchemeFiles(const std::string& courseFolder, const std::string& ruffleFolder);

  // The file a request path names ("/course/data/1-1.swf", "/ruffle/ruffle.js"), already
  // percent-decoded, or nothing when it names none or lies outside its folder. Course paths may
  // use "\", "." and ".." steps that stay inside, and differ in letter case from the file's
  // name, as they would on Windows.
  std::optional<SchemeFile> Resolve(std::string_view requestPath) const;
  // The same file opened for reading: a regular file that, as opened, lies inside its folder.
  // Opening neither blocks (a FIFO) nor follows a link put in place of the resolved name.
  std::optional<OpenedSchemeFile> Open(std::string_view requestPath) const;

  // The course file that a movie path names (an absolute path, or one relative to the course
  // folder, with "\" or "/"), as the path part of a URL under "/course/", percent-encoded; nothing
  // when the path lies outside the course folder.
  std::optional<std::string> CourseUrlPath(const std::string& moviePath) const;

  const std::string& CourseFolder() const { return course_; }

  static std::string MimeTypeFor(std::string_view fileName);
  static std::string PercentEncodePath(std::string_view path);
  // The text percent-encoded, or nothing for a "%" not followed by two hex digits or one that
  // gives a NUL.
  static std::optional<std::string> PercentDecode(std::string_view text);

 private:
  std::optional<std::string> Within(const std::string& root, std::string_view relative) const;
  std::optional<OpenedSchemeFile> OpenWithin(const std::string& root,
                                             std::string_view relative) const;

  std::string course_;
  std::string ruffle_;
#ifndef _WIN32
  // Each request on the main loop; a movie that asks for names a large folder lacks would
  // otherwise have the folder read once a name.
  mutable files::FolderNames names_;
#endif
};

// Reads an open file from its current offset, up to limit bytes; raises EInOutError.
std::vector<std::uint8_t> ReadUpTo(FileHandle fd, std::uint64_t limit);
// The size of an open regular file; 0 when the system cannot tell.
std::uint64_t FileSize(FileHandle fd);
// One read of up to `most` bytes; 0 at the end of the file. Raises EInOutError.
std::size_t ReadSome(FileHandle fd, std::uint8_t* into, std::size_t most);
// Back to the start of an open file; false when it cannot.
bool Rewind(FileHandle fd);
// Reads of an open file from its current offset, limit bytes in all at most: a file that grows
// meanwhile is read as it was.
std::function<std::size_t(std::uint8_t* into, std::size_t most)> LimitedReader(FileHandle fd,
                                                                               std::uint64_t limit);

}  // namespace velmora::ruffle
