// The files layer over kernel32: system paths are native already, and errors are the codes
// GetLastError gives.
#include <windows.h>
#undef SetFileAttributes  // the files layer has its own

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velmora::files {

namespace {

// Handles are stored as integers; INVALID_HANDLE_VALUE marks a File that holds nothing.
HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
std::intptr_t FromHandle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

// Call it directly after the failed function: another system call in between may replace the error
// code.
[[noreturn]] void FailLast() {
  throw EInOutError(static_cast<int>(::GetLastError()));
}

// The folder a path names its file in, with the separator kept off.
std::string FolderOf(const std::string& path) {
  // A root keeps its separator, because "C:" alone means the current folder of that drive:
  // "C:\a.txt" gives "C:\", "C:\data\a.txt" gives "C:\data", and "a.txt" gives ".".
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// The disposition decides about the file: OPEN_EXISTING fails when it is missing, CREATE_ALWAYS
// makes it or empties it.
HANDLE OpenForReadWrite(const std::string& path, DWORD disposition) {
  // Others may read and write meanwhile, as the class library's own file opening allows.
  const HANDLE h =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailLast();
  return h;
}

}  // namespace

std::string NativePath(const std::string& path) {
  return path;
}

std::string NativePathUtf8(const std::string& path) {
  return AnsiToUtf8(path);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
// for a folder.
bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderWritable(const std::string& path) {
  if (!FolderExists(path)) return false;
  // Only a file made there tells: attributes and rights say little about a share or a CD.
  const std::string probe = path + "\\~velmora-write.tmp";
  const HANDLE h = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
  ::CloseHandle(h);
  return true;
}

bool CreateFolders(const std::string& path) {
  std::size_t pos = path.find_first_of("\\/", path.size() > 2 && path[1] == ':' ? 3 : 1);
  while (pos != std::string::npos) {
    ::CreateDirectoryA(path.substr(0, pos).c_str(), nullptr);
    pos = path.find_first_of("\\/", pos + 1);
  }
  ::CreateDirectoryA(path.c_str(), nullptr);
  return FolderExists(path);
}

std::string UserDataFolder() {
  const char* data = std::getenv("APPDATA");
  return data != nullptr ? data : "";
}

bool SetFileAttributes(const std::string& path, std::uint32_t attributes) {
  return ::SetFileAttributesA(path.c_str(), attributes) != 0;
}

// Takes relative paths only: a leading separator, or a colon anywhere (a drive or a named stream),
// is refused.
bool SetFileAttributesNoFollow(const std::string& path, std::uint32_t attributes) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos)
    return false;
  // Each step of the way must be a folder, and the end a file, none of them a reparse point.
  std::string prefix;
  std::size_t pos = 0;
  DWORD found = INVALID_FILE_ATTRIBUTES;
  // Checks the path one step at a time. "data/./a.txt" tests "data" as a folder, skips ".", then
  // tests "data\a.txt" as a file.
  while (pos < path.size()) {
    std::size_t end = path.find_first_of("\\/", pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    // A step upwards could leave the folder the path starts from.
    if (part == "..") return false;
    prefix += (prefix.empty() ? "" : "\\") + part;
    found = ::GetFileAttributesA(prefix.c_str());
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const bool last = pos >= path.size();
    // Equal means the wrong kind: a folder as the last part, or a file where the path goes on.
    if (static_cast<bool>(found & FILE_ATTRIBUTE_DIRECTORY) == last) return false;
  }
  // Still invalid here when no part was examined, as for "." or an empty path.
  if (found == INVALID_FILE_ATTRIBUTES) return false;
  return ::SetFileAttributesA(prefix.c_str(), attributes) != 0;
}

// Compares the whole mask, so one extra bit such as the archive flag causes a write. A missing
// file or a folder gives false.
bool EnsureFileAttributes(const std::string& path, std::uint32_t attributes) {
  const DWORD old = ::GetFileAttributesA(path.c_str());
  if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return old == attributes || ::SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    // On success n is the length without the terminator, so it is below the buffer size; otherwise
    // it is the size needed. The call is repeated in a loop because the folder may change between
    // two tries.
    const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) FailLast();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

File File::OpenExisting(const std::string& path) {
  return File(FromHandle(OpenForReadWrite(path, OPEN_EXISTING)));
}

// Asks for read access only, so a file marked read-only opens here, while OpenForReadWrite is
// refused.
File File::OpenForReading(const std::string& path) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailLast();
  return File(FromHandle(h));
}

File File::Create(const std::string& path) {
  return File(FromHandle(OpenForReadWrite(path, CREATE_ALWAYS)));
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      openedSize_(other.openedSize_),
      openedAttributes_(other.openedAttributes_) {
  // The source gives up the handle, so only one of the two objects closes it.
  other.handle_ = FromHandle(INVALID_HANDLE_VALUE);
}

File& File::operator=(File&& other) noexcept {
  // Assigning to itself would otherwise close the handle it is about to keep.
  if (this != &other) {
    if (AsHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(AsHandle(handle_));
    handle_ = other.handle_;
    openedSize_ = other.openedSize_;
    openedAttributes_ = other.openedAttributes_;
    other.handle_ = FromHandle(INVALID_HANDLE_VALUE);
  }
  return *this;
}

// A failed close goes unreported here; a caller that must know calls Close first, as the replacing
// functions do.
File::~File() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(AsHandle(handle_));
}

std::int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(AsHandle(handle_), &size)) FailLast();
  return size.QuadPart;
}

// ReadFile counts in 32 bits, so large reads go in pieces of at most 1 GiB: 2.5 GiB takes at least
// three calls. Zero bytes read means the end of the file, and the result is then less than n.
std::size_t File::ReadUpTo(std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(AsHandle(handle_), data + done, chunk, &got, nullptr)) FailLast();
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::WriteAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(AsHandle(handle_), bytes.data() + done, chunk, &put, nullptr)) FailLast();
    // A write that succeeds with zero bytes would repeat forever, so it is raised as a full disk.
    if (put == 0) throw EInOutError(syserr::kDiskFull);
    done += put;
  }
}

void File::Sync() {
  if (!::FlushFileBuffers(AsHandle(handle_))) FailLast();
}

// The member is cleared before CloseHandle, so the destructor does not close the handle again when
// this throws. A second Close does nothing.
void File::Close() {
  const HANDLE h = AsHandle(handle_);
  handle_ = FromHandle(INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE && !::CloseHandle(h)) FailLast();
}

// Writes the new content to a temporary file and renames it over the target, whose content stays
// as it was until the rename. The temporary file lies in the target's folder because MoveFileExA,
// without MOVEFILE_COPY_ALLOWED, does not cross volumes.
void ReplaceAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                       std::uint32_t attributes) {
  const DWORD old = ::GetFileAttributesA(path.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY))
    throw EInOutError(syserr::kAccessDenied);
  // The temporary file's service calls a missing folder error 267; the system's opens call it 3.
  const std::string folder = FolderOf(path);
  const DWORD where = ::GetFileAttributesA(folder.c_str());
  if (where == INVALID_FILE_ATTRIBUTES || !(where & FILE_ATTRIBUTE_DIRECTORY))
    throw EInOutError(syserr::kPathNotFound);
  char temp[MAX_PATH];
  // With 0 as the number, the system picks an unused name and creates the file, so each failure
  // from here on has to delete it.
  if (!::GetTempFileNameA(folder.c_str(), "vel", 0, temp)) FailLast();
  try {
    // The order matters: Sync puts the content on disk before the rename can expose it, and Close
    // is needed because the file is opened without FILE_SHARE_DELETE, which would block the
    // rename. On an exception the File is destroyed before the handler runs, so the deletion there
    // meets no open handle. The attributes are reset first because a read-only file cannot be
    // deleted.
    File file = File::Create(temp);
    file.WriteAll(bytes);
    file.Sync();
    file.Close();
    if (!::SetFileAttributesA(temp, attributes)) FailLast();
  } catch (...) {
    ::SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp);
    throw;
  }
  // A read-only target refuses to be replaced: clear it for the rename, restore it on failure.
  const bool wasReadOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
  if (wasReadOnly) ::SetFileAttributesA(path.c_str(), old & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved at once, since the cleanup calls below may overwrite it.
    const DWORD code = ::GetLastError();
    if (wasReadOnly) ::SetFileAttributesA(path.c_str(), old);
    ::SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp);
    throw EInOutError(static_cast<int>(code));
  }
}

// Works as ReplaceAtomically does but with a fixed temporary name. Two writers of the same path
// would delete or overwrite each other's file, so callers must take turns, for example by holding
// an ExclusiveLock.
void ReplaceUnderLock(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::uint32_t attributes) {
  const DWORD old = ::GetFileAttributesA(path.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY))
    throw EInOutError(syserr::kAccessDenied);
  const std::string temp = path + ".tmp";
  // A read-only leftover would refuse the open: it goes first.
  ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  // No leftover is the normal case. A missing folder also passes here and is raised by
  // File::Create below.
  if (!::DeleteFileA(temp.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND &&
      ::GetLastError() != ERROR_PATH_NOT_FOUND)
    FailLast();
  try {
    File file = File::Create(temp);
    file.WriteAll(bytes);
    file.Sync();
    file.Close();
    if (!::SetFileAttributesA(temp.c_str(), attributes)) FailLast();
  } catch (...) {
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp.c_str());
    throw;
  }
  // A read-only target refuses to be replaced: clear it for the rename, restore it on failure.
  const bool wasReadOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
  if (wasReadOnly) ::SetFileAttributesA(path.c_str(), old & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!::MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    if (wasReadOnly) ::SetFileAttributesA(path.c_str(), old);
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp.c_str());
    throw EInOutError(static_cast<int>(code));
  }
}

// Holds either a file or a semaphore, never both. Being a separate object, it is destroyed even
// when the constructor of ExclusiveLock throws, so the handles are closed after a timeout too.
struct ExclusiveLock::Impl {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE semaphore = nullptr;
  // Locking and unlocking must name the same byte, so both use this one offset.
  OVERLAPPED region{};
  // Set only once the lock is won; without it, a waiter that timed out would release a lock
  // someone else holds.
  bool locked = false;
  ~Impl() {
    if (locked && semaphore) ::ReleaseSemaphore(semaphore, 1, nullptr);
    if (locked && file != INVALID_HANDLE_VALUE) ::UnlockFileEx(file, 0, 1, 0, &region);
    if (semaphore) ::CloseHandle(semaphore);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
  // One try; false while another holder has it.
  bool TryLock() {
    if (semaphore) {
      // A zero wait only polls, and success takes the single count. A semaphore has no owning
      // thread, so a second lock on the same thread is refused as well.
      const DWORD got = ::WaitForSingleObject(semaphore, 0);
      if (got == WAIT_FAILED) FailLast();
      return got == WAIT_OBJECT_0;
    }
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region))
      return true;
    const DWORD code = ::GetLastError();
    // These two codes mean that the byte is held by another; anything else is a real failure, and
    // retrying would only hide it until the timeout.
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
      throw EInOutError(static_cast<int>(code));
    return false;
  }
};

ExclusiveLock::ExclusiveLock(const std::string& lockPath, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
  const DWORD attributes = ::GetFileAttributesA(lockPath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder takes no byte-range lock: a semaphore named after its full path stands in.
    char full[MAX_PATH];
    const DWORD n = ::GetFullPathNameA(lockPath.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) FailLast();
    std::string name = "Local\\velmora-lock-";
    // Kernel object names allow no backslash after the prefix and are case-sensitive, unlike
    // paths. "C:\Saves" and "c:\saves" both become "Local\velmora-lock-C:/SAVES". Only a to z are
    // folded.
    for (DWORD i = 0; i < n; ++i) {
      const char c = full[i];
      name.push_back(c == '\\' ? '/' : (c >= 'a' && c <= 'z' ? char(c - 32) : c));
    }
    // When the name exists already, this opens that semaphore and ignores the initial count, which
    // is how separate holders meet.
    impl_->semaphore = ::CreateSemaphoreA(nullptr, 1, 1, name.c_str());
    if (!impl_->semaphore) FailLast();
  } else {
    // Creates an empty lock file when there is none. Read access is enough for LockFileEx, and
    // sharing everything lets other holders open the same file to compete for it.
    impl_->file = ::CreateFileA(lockPath.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->file == INVALID_HANDLE_VALUE) FailLast();
    // Byte-range locks are mandatory on Windows: lock one byte far past any content, so that
    // the file itself stays readable and writable through other handles.
    impl_->region.OffsetHigh = 0x7FFFFFFF;
  }
  // The first try comes before the deadline test, so a zero timeout still makes one attempt. The
  // steady clock keeps the wait unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->TryLock()) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw Error(lockPath + " is locked by another program");
    ::Sleep(5);
  }
  impl_->locked = true;
}

// Defaulted here and not in the class, because unique_ptr can delete Impl only where the type is
// complete.
ExclusiveLock::~ExclusiveLock() = default;

}  // namespace velmora::files
