#pragma once
// The files layer: paths as the system spells them ("data\res.cfg"), Windows' attribute
// semantics, byte I/O that reports the system's error codes, atomic replace, exclusive lock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velmora::files {

inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrNormal = 128;

// The native spelling of a system path: "\" becomes the native separator, and, where the file
// system is case-sensitive, each component that does not exist as spelled is looked up
// case-insensitively (the first match in directory order wins).
std::string NativePath(const std::string& path);

// NativePath in UTF-8, as the standard library's paths take it on every system (Windows spells
// its native paths in the 8-bit code page).
std::string NativePathUtf8(const std::string& path);

// The path as the user knows it: UTF-8, with the system's own separators.
std::string DisplayPath(const std::string& path);

#ifndef _WIN32
class FolderNames;
// The same, with each folder's names read once and kept in names while the folder is unchanged.
std::string NativePath(const std::string& path, FolderNames& names);
#endif
// Whether a file (not a folder) exists at the path.
bool FileExists(const std::string& path);

// Whether a folder exists at the path.
bool FolderExists(const std::string& path);

// Whether this process may make and replace files in the folder: false for a folder on
// read-only media or one the user may not write.
bool FolderWritable(const std::string& path);

// Makes the folder and every missing folder above it. False when it is not there afterwards.
bool CreateFolders(const std::string& path);

// The user's own folder for programs' data: $XDG_DATA_HOME, else ~/.local/share; %APPDATA% on
// Windows. Empty when the environment names none.
std::string UserDataFolder();

// Sets exactly the read-only or the normal attribute. Returns false on failure.
bool SetFileAttributes(const std::string& path, std::uint32_t attributes);

// As SetFileAttributes, for a file below the current folder named by a relative path, reached
// without following any symbolic link (or reparse point) on the way or at its end, so that a
// link cannot have a file outside the folder marked. False when the path leaves the folder,
// passes through a link, or names no regular file.
bool SetFileAttributesNoFollow(const std::string& path, std::uint32_t attributes);

// Gives the file (not a folder) exactly these attributes, leaving it untouched when it already
// has them. Returns false on failure, a missing file included.
bool EnsureFileAttributes(const std::string& path, std::uint32_t attributes);

// Whether the file carries the read-only attribute.
bool IsReadOnly(const std::string& path);

// The process's current directory as the system gives it.
std::string CurrentDirectory();

// Opens an existing file for reading and writing: its size in bytes. Raises EInOutError.
std::int64_t SizeOfExisting(const std::string& path);

// A file opened for reading and writing: either an existing one (OpenExisting) or one created
// or emptied (Create). Refused with code 5 when the file has the read-only attribute.
class File {
 public:
  static File OpenExisting(const std::string& path);
  static File Create(const std::string& path);
  // Opens an existing file for reading only, read-only attribute or not.
  static File OpenForReading(const std::string& path);
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  // Known from the open for a file opened for reading, where the system tells it then.
  std::int64_t Size() const;
  // Whether the file had exactly these attributes when it was opened for reading; false when
  // that is not known.
  bool HadAttributes(std::uint32_t attributes) const {
    return openedAttributes_ != 0 && openedAttributes_ == attributes;
  }
  // Reads exactly n bytes; raises code 100 when the file ends first.
  void ReadExactly(std::uint8_t* data, std::size_t n);
  // Reads until n bytes or the end of the file; returns the count read.
  std::size_t ReadUpTo(std::uint8_t* data, std::size_t n);
  void WriteAll(std::span<const std::uint8_t> bytes);
  // Flushes to stable storage.
  void Sync();
  void Close();

  // Adopts an open descriptor (a HANDLE on Windows).
  explicit File(std::intptr_t handle) : handle_(handle) {}

 private:
  std::intptr_t handle_;                // a descriptor, or a HANDLE on Windows
  std::int64_t openedSize_ = -1;        // unknown
  std::uint32_t openedAttributes_ = 0;  // unknown
};

// Replaces the file's content atomically: a temporary file in the same folder, written and
// synced, given the attributes, renamed over the old one, folder synced. Works over a read-only
// file. Raises EInOutError; the old file is then untouched.
void ReplaceAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                       std::uint32_t attributes = kAttrNormal);

// As ReplaceAtomically, for a caller whose lock keeps other writers of the file away: the
// temporary file is always the path followed by ".tmp", so that one a crash left behind is taken
// over by the next replace instead of piling up.
void ReplaceUnderLock(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::uint32_t attributes = kAttrNormal);

// An exclusive lock held by one process at a time on lockPath: an existing file or folder, or
// else a file created there. Waits up to timeout for another holder, then raises Error
// ("<lockPath> is locked by another program"). Raises EInOutError when lockPath can be neither
// opened nor created.
class ExclusiveLock {
 public:
  ExclusiveLock(const std::string& lockPath, std::chrono::milliseconds timeout);
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ~ExclusiveLock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::files
