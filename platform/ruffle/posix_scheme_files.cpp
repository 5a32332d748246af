#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/course_path.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folder_names.h"
#include "platform/ruffle/scheme_files.h"
#include "platform/text.h"

namespace velmora::ruffle {
namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

std::string FolderOrThrow(const std::string& folder) {
  std::string real = RealPath(folder);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw EInOutError(syserr::kPathNotFound);
  }
  return real;
}

bool IsInside(const std::string& root, const std::string& path) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// Where an open descriptor's file is now, as the system tells it; empty when it cannot.
std::string OpenedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

SchemeFiles::SchemeFiles(const std::string& courseFolder, const std::string& ruffleFolder)
    : course_(FolderOrThrow(courseFolder)), ruffle_(FolderOrThrow(ruffleFolder)) {}

std::optional<std::string> SchemeFiles::Within(const std::string& root,
                                               std::string_view relative) const {
  // "." and ".." steps resolve by the text, as in a URL, and may not climb out of the folder;
  // whether a link leads out is settled on the real path below.
  const auto steps = NormalCoursePath(relative);
  if (!steps) return std::nullopt;
  const std::string normal = "/" + *steps;
  // The files layer finds a name spelled in another letter case, as Windows would.
  const std::string native = files::NativePath(Utf8ToAnsi(root + normal), names_);
  const std::string real = RealPath(native);
  if (real.empty() || !IsInside(root, real)) return std::nullopt;
  return real;
}

std::optional<OpenedSchemeFile> SchemeFiles::OpenWithin(const std::string& root,
                                                        std::string_view relative) const {
  const auto real = Within(root, relative);
  if (!real) return std::nullopt;
  struct stat st;
  // Opening a device may do something by itself; only a regular file is worth opening.
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The resolved name holds no link, so none may be met at its end now.
  FileDescriptor fd(::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A folder on the way may have been swapped for a link since: what counts is where the opened
  // file is.
  const std::string opened = OpenedPath(fd.Get());
  if (!IsInside(root, opened)) return std::nullopt;
  OpenedSchemeFile file{
      {opened, MimeTypeFor(opened)}, std::move(fd), static_cast<std::uint64_t>(st.st_size)};
  return file;
}

std::optional<std::string> SchemeFiles::CourseUrlPath(const std::string& moviePath) const {
  std::string spelled = moviePath;
  for (auto& c : spelled) {
    if (c == '\\') c = '/';
  }
  std::string relative;
  if (!spelled.empty() && spelled[0] == '/') {
    // Compare with the folder as spelled and as resolved: the current directory may be reached
    // through a symbolic link.
    std::string folder;
    const std::size_t slash = spelled.rfind('/');
    const std::string parent = RealPath(slash == 0 ? "/" : spelled.substr(0, slash));
    const std::string name = spelled.substr(slash + 1);
    if (parent.empty()) return std::nullopt;
    const std::string whole = parent == "/" ? "/" + name : parent + "/" + name;
    if (!IsInside(course_, whole)) return std::nullopt;
    relative = whole.substr(course_ == "/" ? 1 : course_.size() + 1);
  } else {
    relative = spelled;
  }
  if (relative.empty()) return std::nullopt;
  return "/course/" + PercentEncodePath(relative);
}

std::size_t ReadSome(int fd, std::uint8_t* into, std::size_t most) {
  for (;;) {
    const ssize_t n = ::read(fd, into, most);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw EInOutError(syserr::kAccessDenied);
  }
}

bool Rewind(int fd) {
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

std::uint64_t FileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace velmora::ruffle
