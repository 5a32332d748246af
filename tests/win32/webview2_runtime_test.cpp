// Finding the WebView2 runtime under Wine, with the stand-in runtime laid out as the real one
// is: by the variable, in the folder beside the program, through the EdgeUpdate key of the
// machine and of the user; and starting an environment from it.
#include "platform/win32/webview2_runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/win32/com_ptr.h"
#include "tests/win32/course_run.h"
#include "tests/win32/temp_folder.h"

namespace velmora::win32 {
namespace {

using testing::BesideThisProgram;
using testing::TempFolder;

// Each byte becomes one wide character with no decoding, so the result is right only for ASCII
// text.
std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// A runtime folder with the stand-in's library (by its name beside this program) where the
// real one keeps it.
std::wstring LayOutRuntime(const std::wstring& folder, const std::string& library) {
  // Trailing backslashes are cut off for building the path only: "C:\rt\" and "C:\rt" both give
  // the runtime folder "C:\rt".
  WebView2Runtime runtime{folder.substr(0, folder.find_last_not_of(L'\\') + 1), L"", true};
  const std::wstring target = runtime.Library();
  // The search starts at index 3 to step over a root such as "C:\". For "C:\a\b\x.dll" it creates
  // "C:\a" and then "C:\a\b"; the last part is the file and gets no folder. A failure because a
  // folder already exists is ignored, so layouts may share parents.
  for (std::size_t at = target.find(L'\\', 3); at != std::wstring::npos;
       at = target.find(L'\\', at + 1))
    ::CreateDirectoryW(target.substr(0, at).c_str(), nullptr);
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(::CopyFileW(Wide(BesideThisProgram(library)).c_str(), target.c_str(), FALSE));
  // The caller's own spelling comes back, trailing backslash included, so a test can register a
  // folder written that way.
  return folder;
}

std::wstring Here() {
  wchar_t path[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, path);
  return path;
}

// An EdgeUpdate key of this test's own, so that tests running side by side in one prefix do
// not see each other's.
class Registry {
 public:
  // The process id makes the key unique among running tests, as in
  // "Software\VelmoraTest\1234\ClientState".
  Registry()
      : key_(L"Software\\VelmoraTest\\" + std::to_wstring(::GetCurrentProcessId()) +
             L"\\ClientState") {}
  ~Registry() {
    // Both roots are tried whatever the test has set or removed already, because Remove returns
    // quietly where there is nothing to open.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) Remove(root);
  }
  const std::wstring& Key() const { return key_; }

  // Registers a folder under the root, creating missing keys on the way or reusing the existing
  // one. The stored size counts the terminating null. A failed ASSERT leaves only this method, not
  // the test that called it.
  void Set(HKEY root, const std::wstring& folder) {
    HKEY key = nullptr;
    // Written in the 32-bit view of the registry; Remove has to open the same view, or it would
    // not find the key on 64-bit Windows.
    ASSERT_EQ(::RegCreateKeyExW(root, key_.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  // Opens the parent key that the test processes share, but deletes only the subtree named after
  // this process, so that the keys of tests running beside it stay. The parent itself is left
  // behind.
  void Remove(HKEY root) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, L"Software\\VelmoraTest", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        &key) != ERROR_SUCCESS)
      return;
    ::RegDeleteTreeW(key, std::to_wstring(::GetCurrentProcessId()).c_str());
    ::RegCloseKey(key);
  }

 private:
  std::wstring key_;
};

// The variable belongs to the whole process, so it is cleared before and after each test: neither
// the surrounding environment nor an earlier test may decide which runtime is found.
class WebView2Runtimes : public ::testing::Test {
 protected:
  void SetUp() override { ::SetEnvironmentVariableW(kWebView2FolderVariable, nullptr); }
  void TearDown() override { ::SetEnvironmentVariableW(kWebView2FolderVariable, nullptr); }

  WebView2Places Places() const { return {Here(), registry_.Key()}; }

  TempFolder program_;
  Registry registry_;
};

TEST(WebView2Version, ComparesPartByPart) {
  struct Case {
    const wchar_t* version;
    bool atLeast;
  } cases[] = {
      {L"86.0.616.0", true},    {L"120.0.2210.91", true},
      {L"86.0.616.1", true},    {L"86.0.600.99", false},
      {L"85.9.999.999", false}, {L"9.0.616.0", false},
      {L"100.0.0.0", true},     {L"", false},
      {L"86.0.616", false},     {L"86.0.616.0.1", false},
      {L"86.0.x.0", false},     {L"beta", false},
      {L"86..616.0", false},    {L"1234567890.0.0.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersionAtLeast(c.version, kMinimumWebView2Version), c.atLeast)
        << std::string(c.version, c.version + wcslen(c.version));
}

TEST_F(WebView2Runtimes, NoneWhereNoPlaceHasOneAndEachPlaceIsNoted) {
  std::vector<std::string> notes;
  EXPECT_FALSE(FindWebView2Runtime(Places(), &notes));
  // Three notes for four places: a variable that is not set leaves none. The count is asserted
  // because the lines below index into the notes.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].rfind("beside the program: no ", 0), 0u) << notes[0];
  EXPECT_EQ(notes[1], "the machine's EdgeUpdate key: no runtime registered");
  EXPECT_EQ(notes[2], "the user's EdgeUpdate key: no runtime registered");
}

// All four places are filled at the start. Each round checks which one wins and then takes it
// away, so that the next search must fall to the following place.
TEST_F(WebView2Runtimes,
       TheVariableComesFirstThenTheFolderBesideTheProgramThenTheMachineThenTheUser) {
  const std::wstring named = LayOutRuntime(Here() + L"\\named", VELMORA_STANDIN_WEBVIEW2);
  LayOutRuntime(Here() + L"\\webview2", VELMORA_STANDIN_WEBVIEW2);
  // Newer than the two fixed runtimes, and still found after them: the place decides, not the
  // highest version. The copied library is the same 120.0.2210.91 one, so the 121 expected below
  // comes from the folder's name.
  const std::wstring machine =
      LayOutRuntime(Here() + L"\\machine\\121.0.2277.83", VELMORA_STANDIN_WEBVIEW2);
  // Registered with a trailing backslash, which the folder found must no longer have.
  const std::wstring user =
      LayOutRuntime(Here() + L"\\user\\119.0.2151.58\\", VELMORA_STANDIN_WEBVIEW2);
  registry_.Set(HKEY_LOCAL_MACHINE, machine);
  registry_.Set(HKEY_CURRENT_USER, user);
  ::SetEnvironmentVariableW(kWebView2FolderVariable, named.c_str());

  struct Expected {
    std::wstring folder;
    std::wstring version;
    bool fixedVersion;
  };
  // Entry i removes what round i found. For the folder beside the program, deleting the library is
  // enough, though the folder stays.
  const std::function<void()> takeAway[] = {
      [] { ::SetEnvironmentVariableW(kWebView2FolderVariable, nullptr); },
      [] {
        ::DeleteFileW(WebView2Runtime{Here() + L"\\webview2", L"", true}.Library().c_str());
      },
      [&] { registry_.Remove(HKEY_LOCAL_MACHINE); },
  };
  const Expected expected[] = {
      {named, L"120.0.2210.91", true},
      {Here() + L"\\webview2", L"120.0.2210.91", true},
      {machine, L"121.0.2277.83", false},
      {Here() + L"\\user\\119.0.2151.58", L"119.0.2151.58", false},
  };
  // There is one more expectation than there are removals, so the last round has nothing to take
  // away and the index is checked first.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto found = FindWebView2Runtime(Places());
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->folder, expected[i].folder) << i;
    EXPECT_EQ(found->version, expected[i].version) << i;
    EXPECT_EQ(found->fixedVersion, expected[i].fixedVersion) << i;
    if (i < std::size(takeAway)) takeAway[i]();
  }
}

TEST_F(WebView2Runtimes, ARuntimeTooOldIsPassedOverForTheNextPlace) {
  // A fixed-version runtime older than the interfaces need, and an installed one as old.
  ::SetEnvironmentVariableW(kWebView2FolderVariable,
                            LayOutRuntime(Here() + L"\\old", VELMORA_STANDIN_WEBVIEW2_OLD).c_str());
  // The library copied here is a recent one; only the folder's name makes this runtime too old.
  registry_.Set(HKEY_LOCAL_MACHINE,
                LayOutRuntime(Here() + L"\\85.0.564.44", VELMORA_STANDIN_WEBVIEW2));
  const std::wstring user = LayOutRuntime(Here() + L"\\96.0.1054.62", VELMORA_STANDIN_WEBVIEW2);
  registry_.Set(HKEY_CURRENT_USER, user);

  std::vector<std::string> notes;
  const auto found = FindWebView2Runtime(Places(), &notes);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, user);
  // The notes follow the search order: the variable, the folder beside the program, the machine.
  // The user's runtime is accepted and adds no note.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: version 85.0.564.0 in "),
            std::string::npos)
      << notes[0];
  EXPECT_NE(notes[0].find(", older than 86.0.616.0"), std::string::npos) << notes[0];
  EXPECT_NE(notes[2].find("the machine's EdgeUpdate key: version 85.0.564.44"), std::string::npos)
      << notes[2];
}

// A good version in the folder's name is not enough; the library must be there too. With the
// variable unset, the machine's note is the second of three.
TEST_F(WebView2Runtimes, ARegisteredFolderWithoutTheLibraryIsPassedOver) {
  ::CreateDirectoryW((Here() + L"\\120.0.2210.91").c_str(), nullptr);
  registry_.Set(HKEY_LOCAL_MACHINE, Here() + L"\\120.0.2210.91");
  std::vector<std::string> notes;
  EXPECT_FALSE(FindWebView2Runtime(Places(), &notes));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1].rfind("the machine's EdgeUpdate key: no ", 0), 0u) << notes[1];
}

// Waits in the message loop for the stand-in's answer, as the runtime gives it later.
class EnvironmentWaiter final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == kIid) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the waiter lives on the test's stack and is never deleted through
  // Release. It must therefore outlive any call the library may still make to it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* made) override {
    done = true;
    error = result;
    environment = ComPtr<ICoreWebView2Environment>::Share(made);
    return S_OK;
  }
  // Dispatches messages until Invoke has run or ten seconds have passed, sleeping at most 50 ms at
  // a time. It does not report a timeout, so callers check done afterwards.
  void Wait() {
    const DWORD until = ::GetTickCount() + 10000;
    MSG message;
    while (!done && ::GetTickCount() < until) {
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }

  bool done = false;
  // Neither success nor an expected failure, so a wait that timed out cannot pass for an answer.
  HRESULT error = E_PENDING;
  ComPtr<ICoreWebView2Environment> environment;
};

TEST_F(WebView2Runtimes, TheLibraryStartsAnEnvironmentWithTheProfileInTheUsersOwnFolder) {
  const std::wstring profile = WebView2ProfileFolder();
  EXPECT_NE(profile.find(L"\\Velmora\\WebView2"), std::wstring::npos);
  // The suffix is 17 characters long, so this holds only when the path ends with it.
  EXPECT_EQ(profile.size() - profile.rfind(L"\\Velmora\\WebView2"), 17u);
  EXPECT_NE(::GetFileAttributesW(profile.c_str()), INVALID_FILE_ATTRIBUTES);

  ::SetEnvironmentVariableW(kWebView2FolderVariable,
                            LayOutRuntime(Here() + L"\\rt", VELMORA_STANDIN_WEBVIEW2).c_str());
  const auto runtime = FindWebView2Runtime(Places());
  ASSERT_TRUE(runtime);
  EnvironmentWaiter waiter;
  {
    // The inner block destroys the library object before the checks, while the waiter, declared
    // outside, still holds the environment. The environment must stay usable until the Reset at
    // the end.
    WebView2Library library(*runtime);
    ASSERT_EQ(library.CreateEnvironment(profile, &waiter), S_OK);
    waiter.Wait();
  }
  EXPECT_TRUE(waiter.done);
  EXPECT_EQ(waiter.error, S_OK);
  EXPECT_TRUE(waiter.environment);
  const std::string log = TempFolder::Read("webview2.log");
  std::string profileUtf8(profile.begin(), profile.end());
  // Comparing the whole log also proves that only one environment was asked for.
  EXPECT_EQ(log, "environment check 1 type 1 options 0 profile " + profileUtf8 + "\n");
  waiter.environment.Reset();
}

TEST_F(WebView2Runtimes, ARuntimeThatCannotMakeAnEnvironmentSaysSoThroughTheHandler) {
  ::SetEnvironmentVariableW(kWebView2FolderVariable,
                            LayOutRuntime(Here() + L"\\rt", VELMORA_STANDIN_WEBVIEW2).c_str());
  ::SetEnvironmentVariableW(L"VELMORA_STANDIN_WEBVIEW2", L"fail-environment");
  const auto runtime = FindWebView2Runtime(Places());
  ASSERT_TRUE(runtime);
  EnvironmentWaiter waiter;
  WebView2Library library(*runtime);
  // The call itself succeeds; the failure arrives later as the result passed to Invoke.
  ASSERT_EQ(library.CreateEnvironment(WebView2ProfileFolder(), &waiter), S_OK);
  waiter.Wait();
  ::SetEnvironmentVariableW(L"VELMORA_STANDIN_WEBVIEW2", nullptr);
  EXPECT_TRUE(waiter.done);
  EXPECT_EQ(waiter.error, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(waiter.environment);
}

TEST_F(WebView2Runtimes, ALibraryWithoutTheEntryPointIsAnError) {
  ::SetEnvironmentVariableW(kWebView2FolderVariable,
                            LayOutRuntime(Here() + L"\\rt", VELMORA_STANDIN_DLL).c_str());
  // Not a WebView2 runtime: the stand-in Flash control has no version resource.
  EXPECT_FALSE(FindWebView2Runtime(Places()));
  // Built by hand, since the search has just refused this folder, to reach the check of the entry
  // point in the constructor.
  WebView2Runtime runtime{Here() + L"\\rt", L"120.0.0.0", true};
  try {
    WebView2Library library(runtime);
    FAIL() << "loaded";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what())
                  .find(" has no entry point "
                        "CreateWebViewEnvironmentWithOptionsInternal"),
              std::string::npos)
        << error.what();
  }
  // A folder that does not exist must fail in the constructor with the same type of error.
  runtime.folder = Here() + L"\\absent";
  EXPECT_THROW(WebView2Library{runtime}, Error);
}

}  // namespace
}  // namespace velmora::win32
