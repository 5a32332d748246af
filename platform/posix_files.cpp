// The files layer on POSIX, with the semantics of the Windows file services: the read-only
// attribute is "no write permission bits" and refuses writing opens even for root; paths are
// 8-bit system texts with "\" separators, found case-insensitively as Windows would.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folder_names.h"
#include "platform/text.h"

namespace velmora::files {

namespace {

// Turns an errno value into the Windows error code that callers expect to find in EInOutError.
// ENOENT alone cannot tell a missing file from a missing folder, so Fail settles that case with
// MissingCode first. An errno without a case, such as EIO, becomes 31.
int SystemCode(int err) {
  switch (err) {
    case ENOENT:
      return syserr::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return syserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return syserr::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return syserr::kAccessDenied;
    case EBUSY:
    case ETXTBSY:
      return syserr::kSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return syserr::kDiskFull;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

// lstat does not follow links, so a dangling link counts as existing and its spelling is kept
// instead of being searched for in another letter case.
bool Exists(const std::string& native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0;
}

// Purely textual: "a/b" gives "a", "/b" gives "/", and a bare "b" gives "." so that the result can
// always be opened or examined as a folder.
std::string ParentOf(const std::string& native) {
  const auto slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// The code Windows gives for a path that does not exist: 3 when a folder on the way is
// missing, 2 when only the last component is.
int MissingCode(const std::string& native) {
  struct stat st;
  const std::string parent = ParentOf(native);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return syserr::kPathNotFound;
  return syserr::kFileNotFound;
}

// Callers pass errno as an argument, so its value is fixed before the stat in MissingCode can
// overwrite it.
[[noreturn]] void Fail(int err, const std::string& native) {
  if (err == ENOENT) throw EInOutError(MissingCode(native));
  throw EInOutError(SystemCode(err));
}

// One write bit for anybody is enough to make a file writable here: 0444 is read-only, 0464 is
// not.
bool ReadOnlyMode(mode_t mode) {
  return (mode & 0222) == 0;
}

}  // namespace

namespace {

// Backslashes are replaced after the conversion to UTF-8, where the byte of "\" cannot occur
// inside a longer character, so a bytewise pass is enough.
std::string Spelled(const std::string& path) {
  std::string spelled = WideToUtf8(AnsiToWide(path));
  for (auto& c : spelled) {
    if (c == '\\') c = '/';
  }
  return spelled;
}

// The entry of folder that matches part in another letter case: from names where given, else
// by reading the folder.
std::optional<std::string> Match(const std::string& folder, const std::string& part,
                                 FolderNames* names) {
  if (names) return names->Find(folder, part);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  const std::string wanted = FolderNames::Folded(part);
  while (const dirent* entry = ::readdir(dir)) {
    if (FolderNames::Folded(entry->d_name) == wanted) {
      // The name is copied out of the entry because closedir ends the entry's life. Among names
      // that differ only in case, the first one the folder lists wins.
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The path of a spelling that does not exist as it stands, found case-insensitively.
std::string Resolved(const std::string& spelled, FolderNames* names = nullptr) {
  std::string resolved;
  std::size_t pos = 0;
  if (spelled[0] == '/') {
    resolved.assign(1, '/');
    pos = 1;
  }
  // Walks the components from left to right, correcting each one inside the folder already
  // resolved. With "Data/New.txt", where only "data" exists, the result is "data/New.txt": a
  // component without a match keeps its spelling, so the path can still be used to create
  // something.
  while (pos <= spelled.size()) {
    std::size_t end = spelled.find('/', pos);
    if (end == std::string::npos) end = spelled.size();
    const std::string part = spelled.substr(pos, end - pos);
    pos = end + 1;
    // Repeated and trailing slashes give empty parts. A single trailing slash is put back after
    // the loop.
    if (part.empty()) continue;
    std::string candidate = resolved;
    if (!resolved.empty() && resolved != "/") candidate += '/';
    candidate += part;
    if (part != "." && part != ".." && !Exists(candidate)) {
      const std::string folder = resolved.empty() ? "." : resolved;
      if (const auto entry = Match(folder, part, names))
        candidate = (resolved.empty() || resolved == "/" ? resolved : resolved + "/") + *entry;
    }
    resolved = candidate;
  }
  if (!spelled.empty() && spelled.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

// NativePath and a stat of it, with one system call where the path exists as spelled and is no
// link. False when it names nothing.
bool StatPath(const std::string& path, std::string& native, struct stat& st) {
  native = Spelled(path);
  if (native.empty()) return false;
  if (::lstat(native.c_str(), &st) == 0)
    return !S_ISLNK(st.st_mode) || ::stat(native.c_str(), &st) == 0;
  // native is rewritten to the spelling found, so a caller that goes on to chmod or access reaches
  // the same file that was examined.
  native = Resolved(native);
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

// Opens the NativePath of path, trying it as spelled first: one system call where it exists so.
int OpenPath(const std::string& path, std::string& native, int flags) {
  native = Spelled(path);
  if (native.empty()) throw EInOutError(syserr::kPathNotFound);
  int fd = ::open(native.c_str(), flags);
  // Only ENOENT is worth a second try, as other errors do not come from letter case. A failed open
  // returns -1 with errno from the last attempt, which callers read at once.
  if (fd < 0 && errno == ENOENT) {
    native = Resolved(native);
    fd = ::open(native.c_str(), flags);
  }
  return fd;
}

}  // namespace

// The result need not exist: an unmatched path comes back with its own spelling for the missing
// parts. Empty input gives an empty result, which callers test for before any system call.
std::string NativePath(const std::string& path) {
  std::string spelled = Spelled(path);
  if (spelled.empty() || Exists(spelled)) return spelled;
  return Resolved(spelled);
}

// Spelled already yields UTF-8, so the native path and its UTF-8 form are the same here.
std::string NativePathUtf8(const std::string& path) {
  return NativePath(path);
}

// As above, but folder lookups go through names, which spares reading a folder anew for each path.
std::string NativePath(const std::string& path, FolderNames& names) {
  std::string spelled = Spelled(path);
  if (spelled.empty() || Exists(spelled)) return spelled;
  return Resolved(spelled, &names);
}

// Anything that is not a folder counts as a file, and links are judged by their target.
bool FileExists(const std::string& path) {
  struct stat st;
  std::string native;
  return StatPath(path, native, st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  std::string native;
  return StatPath(path, native, st) && S_ISDIR(st.st_mode);
}

// Adding an entry to a folder takes both write and search permission, hence the two access bits.
bool FolderWritable(const std::string& path) {
  struct stat st;
  std::string native;
  return StatPath(path, native, st) && S_ISDIR(st.st_mode) &&
         ::access(native.c_str(), W_OK | X_OK) == 0;
}

bool CreateFolders(const std::string& path) {
  const std::string native = NativePath(path);
  if (native.empty()) return false;
  std::string made;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one past the last slash, so the root's own slash is skipped. "a/b/c" makes
    // "a", then "a/b", then, once no slash is left, the whole path.
    pos = native.find('/', pos + 1);
    made = native.substr(0, pos);
    if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the outcome is checked
  // once more.
  return FolderExists(path);
}

std::string UserDataFolder() {
  // Paths in this layer are 8-bit system texts, while the environment holds UTF-8. The result is
  // empty when neither variable holds an absolute path.
  auto ansi = [](const std::string& utf8) { return WideToAnsi(Utf8ToWide(utf8)); };
  // A relative XDG_DATA_HOME is to be ignored, as the XDG base directories say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return ansi(data);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return ansi(std::string(home) + "/.local/share");
  return {};
}

// The permission bits that carry the attribute: read-only takes every write bit away, normal
// gives the owner one.
namespace {
// Read-only turns 0644 into 0444; normal turns 0444 into 0644 and leaves 0664 alone. Applying the
// same attribute twice changes nothing, which EnsureFileAttributes and OpenForReading use to tell
// whether a mode already carries it.
mode_t ModeWith(mode_t mode, std::uint32_t attributes) {
  return attributes & kAttrReadOnly ? mode & ~mode_t{0222} : mode | 0200;
}
}  // namespace

bool SetFileAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  // st_mode also holds the file type; the mask keeps just the permission and special bits that
  // chmod takes.
  return ::chmod(native.c_str(), ModeWith(st.st_mode & 07777, attributes)) == 0;
}

namespace {

// Closes a descriptor with the scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    // The swap hands the old descriptor to the other object, whose destructor closes it. In the
    // walk below, that closes each parent folder once its child is open.
    std::swap(fd, other.fd);
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The entry of the folder open at dirfd whose name is part, or that matches it in another
// letter case: opened as a path only, never through a link. -1 when there is none.
int OpenEntryNoFollow(int dirfd, const std::string& part) {
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dirfd, part.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // A descriptor opened with O_PATH cannot be read, so the folder is opened again through "." for
  // listing. After fdopendir succeeds, closedir closes this descriptor too.
  const int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return -1;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return -1;
  }
  const std::string wanted = FolderNames::Folded(part);
  while (const dirent* entry = ::readdir(dir)) {
    if (FolderNames::Folded(entry->d_name) == wanted) {
      fd = ::openat(dirfd, entry->d_name, flags);
      break;
    }
  }
  ::closedir(dir);
  return fd;
}

}  // namespace

// Walks a path relative to the current directory one component at a time, each opened from its
// parent's descriptor, so no link is followed at any level. Absolute paths and ".." are refused,
// and the target must be a regular file.
bool SetFileAttributesNoFollow(const std::string& path, std::uint32_t attributes) {
  const std::string spelled = Spelled(path);
  if (spelled.empty() || spelled[0] == '/') return false;
  Descriptor current(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return false;
  struct stat st;
  bool any = false;
  std::size_t pos = 0;
  while (pos < spelled.size()) {
    std::size_t end = spelled.find('/', pos);
    if (end == std::string::npos) end = spelled.size();
    const std::string part = spelled.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    Descriptor next(OpenEntryNoFollow(current.fd, part));
    // Opened without following, a link is the link itself: neither a folder nor a file.
    if (next.fd < 0 || ::fstat(next.fd, &st) != 0) return false;
    // pos is already past the separator, so "a/b" and "a/b/" both treat "b" as the last component.
    const bool last = pos >= spelled.size();
    if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
    current = std::move(next);
    any = true;
  }
  // Catches paths whose end was not seen as last: in "a/." the "a" passes as a folder, then "." is
  // skipped and st still describes that folder. A path of only "." leaves any false.
  if (!any || !S_ISREG(st.st_mode)) return false;
  // The file as opened, whatever its name has become meanwhile.
  const std::string opened = "/proc/self/fd/" + std::to_string(current.fd);
  // fchmod does not accept an O_PATH descriptor, so the change goes through its entry in /proc,
  // which leads to the very file that was opened.
  return ::chmod(opened.c_str(), ModeWith(st.st_mode & 07777, attributes)) == 0;
}

bool EnsureFileAttributes(const std::string& path, std::uint32_t attributes) {
  std::string native;
  struct stat st;
  if (!StatPath(path, native, st) || S_ISDIR(st.st_mode)) return false;
  const mode_t old = st.st_mode & 07777;
  const mode_t mode = ModeWith(old, attributes);
  // No chmod is made when the bits already fit, so this also succeeds on a file whose mode the
  // user may not change.
  return mode == old || ::chmod(native.c_str(), mode) == 0;
}

bool IsReadOnly(const std::string& path) {
  const std::string native = NativePath(path);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && ReadOnlyMode(st.st_mode);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  // getcwd reports ERANGE when the buffer is too small; it is then doubled and tried again.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw EInOutError(SystemCode(errno));
    buffer.resize(buffer.size() * 2);
  }
  return WideToAnsi(Utf8ToWide(buffer.data()));
}

File File::OpenExisting(const std::string& path) {
  const std::string native = NativePath(path);
  if (native.empty()) throw EInOutError(syserr::kPathNotFound);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) Fail(errno, native);
  // The mode is checked explicitly because the system lets root open a file for writing even
  // without write bits.
  if (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode)) throw EInOutError(syserr::kAccessDenied);
  const int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail(errno, native);
  return File(fd);
}

File File::OpenForReading(const std::string& path) {
  std::string native;
  const int fd = OpenPath(path, native, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(errno, native);
  // The File owns the descriptor from here on, so the throws below close it.
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(errno, native);
  if (S_ISDIR(st.st_mode)) throw EInOutError(syserr::kAccessDenied);
  // What the open found spares a later question to the system.
  file.openedSize_ = st.st_size;
  // 0444 is recorded as read-only and 0644 as normal. A mode such as 0464 fits neither, since
  // normal would add the owner's bit, and nothing is recorded.
  const mode_t mode = st.st_mode & 07777;
  if (ModeWith(mode, kAttrReadOnly) == mode)
    file.openedAttributes_ = kAttrReadOnly;
  else if (ModeWith(mode, kAttrNormal) == mode)
    file.openedAttributes_ = kAttrNormal;
  return file;
}

File File::Create(const std::string& path) {
  const std::string native = NativePath(path);
  if (native.empty()) throw EInOutError(syserr::kPathNotFound);
  struct stat st;
  // This must come before the open, because O_TRUNC would empty a read-only file if root opened
  // it.
  if (::stat(native.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnlyMode(st.st_mode)))
    throw EInOutError(syserr::kAccessDenied);
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, native);
  return File(fd);
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      openedSize_(other.openedSize_),
      openedAttributes_(other.openedAttributes_) {
  // The source gives up the descriptor; otherwise both destructors would close it.
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a file to itself would close its own descriptor.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    openedSize_ = other.openedSize_;
    openedAttributes_ = other.openedAttributes_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::int64_t File::Size() const {
  // A size recorded at opening is returned as it was then; a negative one means none was recorded
  // and the system is asked.
  if (openedSize_ >= 0) return openedSize_;
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) throw EInOutError(SystemCode(errno));
  return st.st_size;
}

// A single read may return fewer bytes than asked for, so it is repeated. A result below n means
// the end of the file was reached.
std::size_t File::ReadUpTo(std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(static_cast<int>(handle_), data + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemCode(errno));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::WriteAll(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemCode(errno));
    }
    // A write that makes no progress is treated as a full disk, or the loop would never end.
    if (put == 0) throw EInOutError(syserr::kDiskFull);
    done += static_cast<std::size_t>(put);
  }
}

void File::Sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) throw EInOutError(SystemCode(errno));
}

void File::Close() {
  const int fd = static_cast<int>(handle_);
  // Cleared before closing, so that the destructor does not close the number again when this
  // throws. A second Close does nothing.
  handle_ = -1;
  if (fd >= 0 && ::close(fd) != 0) throw EInOutError(SystemCode(errno));
}

// The new content is written in full to a temporary file beside the target and then renamed over
// it, so a reader finds either the old content or the new. A read-only target is replaced too,
// since rename depends on the folder's permissions.
void ReplaceAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                       std::uint32_t attributes) {
  const std::string native = NativePath(path);
  if (native.empty()) throw EInOutError(syserr::kPathNotFound);
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EInOutError(syserr::kAccessDenied);
  const std::string folder = ParentOf(native);
  std::string temp = native + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  // mkostemp replaces the X characters in place, so it needs a writable, NUL-terminated buffer;
  // the name it chose is read back from there.
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) Fail(errno, native);
  temp = name.data();
  File file(fd);
  try {
    file.WriteAll(bytes);
    const mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0644;
    // mkostemp creates the file for its owner only, so the final mode is set explicitly. The open
    // descriptor stays writable even at 0444.
    if (::fchmod(fd, mode) != 0) throw EInOutError(SystemCode(errno));
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    file.Sync();
    file.Close();
    if (::rename(temp.c_str(), native.c_str()) != 0) Fail(errno, native);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename is durable only once the folder is synced.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

// Works like ReplaceAtomically but with the fixed name ".tmp", so a leftover from an interrupted
// run is cleared by the next one. Two writers would collide on that name; the caller must keep
// them apart.
void ReplaceUnderLock(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::uint32_t attributes) {
  const std::string native = NativePath(path);
  if (native.empty()) throw EInOutError(syserr::kPathNotFound);
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EInOutError(syserr::kAccessDenied);
  const std::string temp = native + ".tmp";
  // A read-only leftover would refuse the open: it goes first.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) Fail(errno, native);
  // O_EXCL makes the open fail if the name has reappeared since the unlink.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail(errno, native);
  File file(fd);
  try {
    file.WriteAll(bytes);
    const mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0644;
    if (::fchmod(fd, mode) != 0) throw EInOutError(SystemCode(errno));
    file.Sync();
    file.Close();
    if (::rename(temp.c_str(), native.c_str()) != 0) Fail(errno, native);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  const int dirfd = ::open(ParentOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

struct ExclusiveLock::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);  // releases the lock
  }
};

ExclusiveLock::ExclusiveLock(const std::string& lockPath, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
  std::string native;
  // flock needs no write access, so an existing lock file may be read-only. Only a missing one is
  // created.
  impl_->fd = OpenPath(lockPath, native, O_RDONLY | O_CLOEXEC);
  if (impl_->fd < 0 && errno == ENOENT)
    impl_->fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (impl_->fd < 0) Fail(errno, native);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The lock is tried without blocking, so the deadline can be checked between attempts; a timeout
  // of zero still makes one attempt. If this throws, impl_ is already built and its destructor
  // closes the descriptor.
  while (::flock(impl_->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) throw EInOutError(SystemCode(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      throw Error(lockPath + " is locked by another program");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Defined here because Impl must be complete where the unique_ptr destroys it. The lock file
// itself stays on disk.
ExclusiveLock::~ExclusiveLock() = default;

}  // namespace velmora::files
