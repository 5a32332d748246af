// The page's files on Windows: names are looked up as the system does (in any letter case), and
// where a file lies is settled on the handle opened, so that neither a link nor a name swapped
// meanwhile can lead outside its folder.
#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/course_path.h"
#include "platform/errors.h"
#include "platform/ruffle/scheme_files.h"
#include "platform/text.h"

namespace velmora::ruffle {
namespace {

HANDLE AsHandle(FileHandle h) {
  return reinterpret_cast<HANDLE>(h);
}

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = Utf8ToWide(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8(const std::wstring& wide) {
  return WideToUtf8(std::u16string(wide.begin(), wide.end()));
}

// Where an open file or folder is, every link followed: "\\?\C:\...", empty when not known.
std::wstring FinalPath(HANDLE h) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// A folder's or file's whereabouts by its name, without reading or locking it.
std::wstring FinalPathOf(const std::wstring& path) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring final = FinalPath(h);
  ::CloseHandle(h);
  return final;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Below root (both final paths), compared as the file system compares names.
bool IsInside(const std::wstring& root, const std::wstring& path) {
  return path.size() > root.size() + 1 && path[root.size()] == L'\\' &&
         Lower(path.substr(0, root.size())) == Lower(root);
}

// A step Windows would take for something other than a file of the folder: a stream ("a:b") or
// a device ("con", "nul.txt", "com1").
bool DeviceOrStream(std::string_view step) {
  if (step.find(':') != std::string_view::npos) return true;
  std::string base(step.substr(0, step.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (auto& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static constexpr std::array<std::string_view, 6> kDevices{"con", "prn",    "aux",
                                                            "nul", "conin$", "conout$"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

std::wstring FolderOrThrow(const std::string& folder) {
  std::wstring final = FinalPathOf(Wide(folder));
  const DWORD attributes =
      final.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(final.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw EInOutError(syserr::kPathNotFound);
  return final;
}

// A path as the user knows it, without the "\\?\" the system's final paths carry.
std::wstring Plain(const std::wstring& final) {
  if (final.starts_with(L"\\\\?\\UNC\\")) return L"\\" + final.substr(7);
  if (final.starts_with(L"\\\\?\\")) return final.substr(4);
  return final;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
}

SchemeFiles::SchemeFiles(const std::string& courseFolder, const std::string& ruffleFolder)
    : course_(Utf8(FolderOrThrow(courseFolder))), ruffle_(Utf8(FolderOrThrow(ruffleFolder))) {}

std::optional<std::string> SchemeFiles::Within(const std::string& root,
                                               std::string_view relative) const {
  // "." and ".." steps resolve by the text, as in a URL, and may not climb out of the folder.
  const auto steps = NormalCoursePath(relative);
  if (!steps) return std::nullopt;
  std::string native = root;
  for (std::size_t at = 0; at <= steps->size();) {
    std::size_t end = steps->find('/', at);
    if (end == std::string::npos) end = steps->size();
    const std::string_view step = std::string_view(*steps).substr(at, end - at);
    if (DeviceOrStream(step)) return std::nullopt;
    native += "\\";
    native += step;
    at = end + 1;
  }
  return native;
}

std::optional<OpenedSchemeFile> SchemeFiles::OpenWithin(const std::string& root,
                                                        std::string_view relative) const {
  const auto native = Within(root, relative);
  if (!native) return std::nullopt;
  // The root is a final path ("\\?\C:\..."): the name goes to the file system as it is, with no
  // device names or trailing dots made of it. Others may read the file meanwhile, but not
  // rename, replace or delete it.
  FileDescriptor fd(reinterpret_cast<FileHandle>(
      ::CreateFileW(Wide(*native).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
  const HANDLE h = AsHandle(fd.Get());
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  // Whatever links the name passed through, what counts is where the opened file is.
  const std::wstring opened = FinalPath(h);
  if (!IsInside(Wide(root), opened)) return std::nullopt;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  OpenedSchemeFile file{
      {Utf8(Plain(opened)), MimeTypeFor(*NormalCoursePath(relative))}, std::move(fd), size};
  return file;
}

std::optional<std::string> SchemeFiles::CourseUrlPath(const std::string& moviePath) const {
  std::string spelled = moviePath;
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  const bool absolute = (spelled.size() > 2 && spelled[1] == ':') || spelled.starts_with("\\");
  if (!absolute) {
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
    if (!NormalCoursePath(spelled)) return std::nullopt;
    return "/course/" + PercentEncodePath(spelled);
  }
  // The folder it names, wherever links lead, against the course folder as resolved.
  const std::size_t slash = spelled.rfind('\\');
  const std::string name = spelled.substr(slash + 1);
  const std::wstring parent = FinalPathOf(Wide(spelled.substr(0, slash == 2 ? 3 : slash)));
  if (parent.empty() || name.empty()) return std::nullopt;
  const std::wstring whole = parent + (parent.ends_with(L"\\") ? L"" : L"\\") + Wide(name);
  const std::wstring root = Wide(course_);
  if (!IsInside(root, whole)) return std::nullopt;
  std::string relative = Utf8(whole.substr(root.size() + 1));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return "/course/" + PercentEncodePath(relative);
}

std::size_t ReadSome(FileHandle fd, std::uint8_t* into, std::size_t most) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(most, 1u << 30));
  if (!::ReadFile(AsHandle(fd), into, want, &n, nullptr))
    throw EInOutError(static_cast<int>(::GetLastError()));
  return n;
}

bool Rewind(FileHandle fd) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(AsHandle(fd), zero, nullptr, FILE_BEGIN) != 0;
}

std::uint64_t FileSize(FileHandle fd) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(AsHandle(fd), &size) || size.QuadPart <= 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace velmora::ruffle
