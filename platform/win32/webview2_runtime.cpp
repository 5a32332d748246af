/*
 * Picks a WebView2 runtime from a few places on the machine, checks that it is new enough, and
 * loads its library to start browser environments. Each place yields a folder; Search builds the
 * library's path from it, works out the version, and the first folder to pass comes back as a
 * WebView2Runtime. A refused folder is noted and the search moves on, so finding nothing is an
 * empty result and not an exception. WebView2Library takes the chosen runtime, resolves the entry
 * point when constructed and calls it later. Loading the library and making the profile folder do
 * raise Error.
 */
#include "platform/win32/webview2_runtime.h"

#include <shlobj.h>

#include <cstdio>
#include <cwctype>

#include "platform/errors.h"
#include "platform/text.h"

namespace velmora::win32 {

namespace {

#if defined(__aarch64__)
// A DLL must match the process that loads it, so the build decides this and not the machine: a
// 32-bit program on 64-bit Windows asks for x86.
constexpr wchar_t kArchitecture[] = L"arm64";
#elif defined(_WIN64)
constexpr wchar_t kArchitecture[] = L"x64";
#else
constexpr wchar_t kArchitecture[] = L"x86";
#endif

std::string Narrow(const std::wstring& wide) {
  return WideToUtf8(std::u16string(wide.begin(), wide.end()));
}

bool FileThere(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The four parts of a dotted version, or none for text that is not one.
std::optional<std::vector<unsigned long>> VersionParts(const std::wstring& version) {
  std::vector<unsigned long> parts;
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    while (end < version.size() && std::iswdigit(version[end])) ++end;
    // An empty part ends it here, so "86..1.0" and a trailing dot are both refused. Nine digits at
    // most keep the value under 1,000,000,000, which a 32-bit unsigned long holds, so stoul cannot
    // overflow.
    if (end == at || end - at > 9) return std::nullopt;
    parts.push_back(std::stoul(version.substr(at, end - at)));
    if (end == version.size()) break;
    if (version[end] != L'.') return std::nullopt;
    at = end + 1;
  }
  if (parts.size() != 4) return std::nullopt;
  return parts;
}

// The file version in a library's version resource, as a.b.c.d.
std::optional<std::wstring> FileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof *fixed)
    return std::nullopt;
  // Each 32-bit half packs two parts, the high word first: 0x00560000 and 0x02680000 give
  // 86.0.616.0.
  return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

std::optional<std::wstring> InstalledFolder(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  // KEY_WOW64_32KEY makes 32-bit and 64-bit builds read the same 32-bit view of the registry.
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  wchar_t value[MAX_PATH + 1] = {};
  DWORD type = 0;
  // One character of the zeroed buffer is held back, so the text stays terminated even if the
  // stored value is not. A longer value makes the read fail and counts as no folder.
  DWORD bytes = sizeof value - sizeof value[0];
  const LSTATUS read =
      ::RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  // The byte count may include the stored terminator; cutting at the first null keeps it out of
  // the folder's name.
  const std::wstring folder(value, bytes / sizeof(wchar_t));
  return WithoutTrailingSeparators(folder.substr(0, folder.find(L'\0')));
}

class Search {
 public:
  explicit Search(std::vector<std::string>* notes) : notes_(notes) {}

  // A runtime in folder that may be used, or none, with the reason noted.
  std::optional<WebView2Runtime> Try(const std::string& place, const std::wstring& folder,
                                     bool fixedVersion) {
    WebView2Runtime runtime{WithoutTrailingSeparators(folder), L"", fixedVersion};
    if (!FileThere(runtime.Library())) {
      Note(place + ": no " + Narrow(runtime.Library()));
      return std::nullopt;
    }
    // An installed runtime's folder is named after its version; a fixed one is as its library
    // says.
    if (fixedVersion) {
      // A library without a readable version gets an empty one, which VersionAtLeast refuses and
      // the note calls unknown.
      runtime.version = FileVersion(runtime.Library()).value_or(L"");
    } else {
      const auto slash = runtime.folder.find_last_of(L"\\/");
      runtime.version = slash == std::wstring::npos ? L"" : runtime.folder.substr(slash + 1);
    }
    if (!VersionAtLeast(runtime.version, kMinimumWebView2Version)) {
      Note(place + ": version " + (runtime.version.empty() ? "unknown" : Narrow(runtime.version)) +
           " in " + Narrow(runtime.folder) + ", older than " + Narrow(kMinimumWebView2Version));
      return std::nullopt;
    }
    return runtime;
  }

  void Note(const std::string& line) {
    if (notes_) notes_->push_back(line);
  }

 private:
  std::vector<std::string>* notes_;
};

}  // namespace

std::wstring WebView2Runtime::Library() const {
  return folder + L"\\EBWebView\\" + kArchitecture + L"\\EmbeddedBrowserWebView.dll";
}

bool VersionAtLeast(const std::wstring& version, const std::wstring& minimum) {
  const auto have = VersionParts(version);
  const auto need = VersionParts(minimum);
  return have && need && *have >= *need;
}

std::optional<WebView2Runtime> FindWebView2Runtime(const WebView2Places& places,
                                                   std::vector<std::string>* notes) {
  Search search(notes);
  wchar_t named[MAX_PATH + 1] = {};
  const DWORD length = ::GetEnvironmentVariableW(kWebView2FolderVariable, named, MAX_PATH + 1);
  // Zero means unset or empty and passes without a note. A value that fits gives its length
  // without the terminator, at most MAX_PATH; one that does not gives the size needed, which is
  // larger, so named is not read then.
  if (length > 0 && length <= MAX_PATH) {
    if (auto found = search.Try(Narrow(kWebView2FolderVariable), named, true)) return found;
  } else if (length > MAX_PATH) {
    search.Note(Narrow(kWebView2FolderVariable) + ": too long a path");
  }
  if (auto found = search.Try("beside the program", places.programFolder + L"\\webview2", true))
    return found;
  for (const auto& [root, place] : {std::pair{HKEY_LOCAL_MACHINE, "the machine's EdgeUpdate key"},
                                    std::pair{HKEY_CURRENT_USER, "the user's EdgeUpdate key"}}) {
    const auto folder = InstalledFolder(root, places.clientStateKey);
    if (!folder) {
      search.Note(std::string(place) + ": no runtime registered");
      continue;
    }
    if (auto found = search.Try(place, *folder, false)) return found;
  }
  return std::nullopt;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A full buffer means the path was cut, so the size doubles from 260 to 520 and so on. A
    // failed call returns 0, which leaves an empty path and gives "." below.
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring WebView2ProfileFolder() {
  PWSTR base = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)) ||
      !base) {
    ::CoTaskMemFree(base);
    throw Error("The user's local application data folder is not known");
  }
  std::wstring folder = base;
  ::CoTaskMemFree(base);
  // CreateDirectoryW makes one level at a time, so the parent comes first. A folder that exists
  // already is no error, which lets later runs reuse the profile.
  for (const wchar_t* part : {L"\\Velmora", L"\\WebView2"}) {
    folder += part;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      throw Error("Unable to create " + WideToAnsi(std::u16string(folder.begin(), folder.end())));
  }
  return folder;
}

WebView2Library::WebView2Library(const WebView2Runtime& runtime) : runtime_(runtime) {
  const std::wstring library = runtime_.Library();
  const std::string shown = WideToAnsi(std::u16string(library.begin(), library.end()));
  // Its own folder first for the libraries it needs, not the course's.
  module_ = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_)
    throw Error("The WebView2 runtime " + shown + " cannot be loaded (error " +
                std::to_string(::GetLastError()) + ")");
  create_ = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module_, kCreateEnvironmentExport)));
  // The destructor does not run for an object whose constructor throws, so the module has to be
  // freed here.
  if (!create_) {
    ::FreeLibrary(module_);
    throw Error("The WebView2 runtime " + shown + " has no entry point " +
                kCreateEnvironmentExport);
  }
}

WebView2Library::~WebView2Library() {
  // The runtime's threads may still run its code: it is let go only when it says it may be.
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  const auto canUnload = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module_, "DllCanUnloadNow")));
  // Without that export, or with any answer but S_OK, the library stays loaded until the process
  // ends.
  if (canUnload && canUnload() == S_OK) ::FreeLibrary(module_);
}

HRESULT WebView2Library::CreateEnvironment(
    const std::wstring& profileFolder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The constructor throws when the entry point is missing, so create_ is set here. The second
  // argument is 1 for a fixed-version runtime and 0 for an installed one.
  return create_(true, runtime_.fixedVersion ? 1 : 0, profileFolder.c_str(), nullptr, handler);
}

}  // namespace velmora::win32
