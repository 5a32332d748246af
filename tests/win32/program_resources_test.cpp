// start.exe as Windows shows it: its version information, the icon the Linux package uses, and
// the manifest that makes it DPI-aware per monitor with the common controls 6.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/course_run.h"

namespace velmora::testing {
namespace {

// Returns a copy of the bytes, so it stays valid after the module is freed. The size is passed
// because a resource may hold zero bytes; one that is not found gives an empty string, which fails
// the checks below.
std::string Resource(HMODULE program, LPCWSTR type, LPCWSTR name) {
  const HRSRC found = ::FindResourceW(program, name, type);
  if (!found) return {};
  const HGLOBAL loaded = ::LoadResource(program, found);
  return std::string(static_cast<const char*>(::LockResource(loaded)),
                     ::SizeofResource(program, found));
}

std::wstring VersionString(const std::wstring& path, const wchar_t* name) {
  DWORD ignored = 0;
  std::vector<unsigned char> block(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
  // A file without version information reports size 0, which leaves the block empty.
  if (block.empty() ||
      !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
    return {};
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
    return {};
  // The value points into the block, so it is copied before the block goes. The length counts the
  // terminating zero: "Velmora" comes as 8 and 7 characters are kept; the test for 0 stops the
  // unsigned subtraction from wrapping.
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramResources, StartCarriesItsVersionIconAndManifest) {
  const std::string built = BesideThisProgram(VELMORA_START);
  const std::wstring path(built.begin(), built.end());
  EXPECT_EQ(VersionString(path, L"ProductName"), L"Velmora");
  EXPECT_EQ(VersionString(path, L"FileDescription"), L"Velmora course launcher");
  EXPECT_EQ(VersionString(path, L"ProductVersion"), VELMORA_VERSION_W);
  EXPECT_EQ(VersionString(path, L"OriginalFilename"), L"start.exe");

  // Loaded as data only, so none of the program's code runs in the test.
  const HMODULE program = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(program);
  const std::string manifest = Resource(program, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  for (const char* part :
       {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
        "PerMonitorV2, PerMonitor</dpiAwareness>",
        ">true/pm</dpiAware>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "level=\"asInvoker\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  // The icon in each size the Linux package has, 16 to 256 pixels.
  const std::string group = Resource(program, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  // An icon group starts with three 16-bit fields, the last being the number of images. Its low
  // byte is at index 4, so the size is asserted first.
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(static_cast<unsigned char>(group[4]), 7u);
  // LoadImageW may scale a neighbouring image to the size asked for, so this shows that the icon
  // loads, while the count above shows how many images there are.
  for (int size : {16, 32, 48, 256}) {
    const HICON icon = static_cast<HICON>(
        ::LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    EXPECT_TRUE(icon) << size;
    // Icons loaded without LR_SHARED belong to the caller.
    if (icon) ::DestroyIcon(icon);
  }
  ::FreeLibrary(program);
}

}  // namespace
}  // namespace velmora::testing
