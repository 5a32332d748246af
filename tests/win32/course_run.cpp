/*
 * Runs a program in a folder of its own and handles it from outside, as a user would. SetMovie and
 * SetPage write the scripts before Start, which launches the copied start.exe, polls it until it
 * ends, answers its message boxes and lets the caller's tick act on its main window. The exit
 * code, the boxes seen and both logs come back in an Outcome. Most file names are relative, so the
 * current directory has to be the course folder.
 */
#include "tests/win32/course_run.h"

#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>

namespace velmora::testing {

namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminating zero is counted; empty text gives length 0 and an empty result.
std::string Utf8(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  ::GetWindowTextW(window, buffer, 1024);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  ::GetClassNameW(window, buffer, 256);
  return buffer;
}

struct Search {
  DWORD process;
  std::wstring className;
  std::vector<HWND> found;
};

// Called for each top-level window. The process is compared as well as the class, because other
// programs may have windows of the same class; returning TRUE keeps the enumeration going.
BOOL CALLBACK Collect(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<Search*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == search.process && ClassOf(window) == search.className)
    search.found.push_back(window);
  return TRUE;
}

std::vector<HWND> WindowsOf(DWORD process, const std::wstring& className) {
  Search search{process, className, {}};
  ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  auto& text = *reinterpret_cast<std::wstring*>(param);
  // Only static controls are read, so the captions of the buttons stay out of the message text.
  if (ClassOf(child) == L"Static") text += TextOf(child);
  return TRUE;
}

// A file that does not exist yet gives an empty list, which lets Start poll a log before the
// program has created it.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Keeps the last backslash: C:\\t\\tests.exe becomes C:\\t\\, and the name is appended to that.
  folder.erase(folder.find_last_of('\\') + 1);
  return folder + name;
}

// rfind from position 0 can match only at the start of the line, so it tests for a prefix without
// searching the rest.
std::vector<std::string> Outcome::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& line : log)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

Course::Course(const std::string& program, bool dataFolder) {
  if (!::CopyFileA(BesideThisProgram(program).c_str(), "start.exe", FALSE))
    throw std::runtime_error("cannot copy " + program);
  if (dataFolder) ::CreateDirectoryA("data", nullptr);
}

std::vector<std::string> Outcome::PageLines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& line : page)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

void Course::SetPage(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  TempFolder::Write("webview2.script", text);
}

void LayOutWebView2Runtime(const std::string& folder, const std::string& library) {
#ifdef _WIN64
  const std::string architecture = "x64";
#else
  const std::string architecture = "x86";
#endif
  std::string path = folder;
  // Each round creates the path so far and then extends it, so the last folder is created after
  // the loop: rt, rt\\EBWebView, then rt\\EBWebView\\x64. Results are not checked, as a folder may
  // already exist; if one is really lacking, the copy fails and throws.
  for (const std::string part : {"EBWebView", architecture.c_str()}) {
    ::CreateDirectoryA(path.c_str(), nullptr);
    path += "\\" + part;
  }
  ::CreateDirectoryA(path.c_str(), nullptr);
  if (!::CopyFileA(BesideThisProgram(library).c_str(),
                   (path + "\\EmbeddedBrowserWebView.dll").c_str(), FALSE))
    throw std::runtime_error("cannot lay out the runtime in " + folder);
}

// Resets the file's attributes first, since a read-only start movie could not be overwritten.
void Course::SetMovie(const std::vector<std::string>& lines) {
  ::SetFileAttributesA("start.swf", FILE_ATTRIBUTE_NORMAL);
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  TempFolder::Write("start.swf", text);
}

void Course::Touch(const std::string& path) {
  TempFolder::Write(path, "x");
}

// Deletes both logs before launching, so that lines of an earlier run in the same folder cannot
// pass for this one's.
Outcome Course::Start(
    const std::function<void(HWND form, const std::vector<std::string>& log)>& tick,
    const std::string& arguments) {
  ::DeleteFileA("standin.log");
  ::DeleteFileA("webview2.log");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command =
      "\"" + Path() + "\\start.exe\"" + (arguments.empty() ? "" : " " + arguments);
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        Path().c_str(), &startup, &process))
    throw std::runtime_error("cannot start the program: " + std::to_string(::GetLastError()));
  Outcome run;
  // A box can still be open in the next round; remembering its handle keeps it from being recorded
  // and clicked twice.
  std::set<HWND> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait is also the polling interval of 20 ms. A program still running after 20 seconds is
  // ended with exit code 99, so a hang shows up in the outcome.
  while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::TerminateProcess(process.hProcess, 99);
      ::WaitForSingleObject(process.hProcess, 5000);
      break;
    }
    for (HWND dialog : WindowsOf(process.dwProcessId, L"#32770")) {
      if (!::IsWindowVisible(dialog) || answered.count(dialog)) continue;
      std::wstring text;
      ::EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&text));
      // Recorded before the click, which makes the box go away. The click is posted, not sent, so
      // this loop does not wait for the program to handle it.
      run.dialogs.push_back({Utf8(TextOf(dialog)), Utf8(text)});
      answered.insert(dialog);
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    }
    if (tick) {
      const auto forms = WindowsOf(process.dwProcessId, L"VelmoraForm");
      if (!forms.empty()) tick(forms.front(), ReadLines("standin.log"));
    }
  }
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Read again after the process has ended, so lines written since the last tick are included.
  run.log = ReadLines("standin.log");
  run.page = ReadLines("webview2.log");
  return run;
}

}  // namespace velmora::testing
