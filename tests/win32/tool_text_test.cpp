// The command-line tools as a Russian Windows runs them (ANSI code page 1251, console 866), with
// folders, files and texts in Cyrillic: started with CreateProcessW, their output read from
// pipes and from a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "swf/swf_writer.h"

namespace {

namespace fs = std::filesystem;
using velmora::swf::Actions;

std::string Utf8(const std::wstring& text) {
  return velmora::WideToUtf8(std::u16string(text.begin(), text.end()));
}

fs::path Beside(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / name;
}

void Put(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> Movie(const Actions& actions) {
  velmora::swf::SwfWriter w(6, 756, 600, 12);
  w.DoAction(actions);
  w.ShowFrame();
  return w.Finish(velmora::swf::Compression::kZlib);
}

// The tool's command line; the arguments here hold no quote and end in no backslash.
std::wstring CommandLine(const wchar_t* tool, const std::vector<std::wstring>& args) {
  std::wstring line = L"\"" + Beside(tool).wstring() + L"\"";
  for (const auto& a : args) line += L" \"" + a + L"\"";
  return line;
}

struct Started {
  DWORD status = STILL_ACTIVE;
  std::string out;  // the bytes of standard output, or what the console shows
  std::string err;
};

DWORD Finish(PROCESS_INFORMATION& process) {
  DWORD status = STILL_ACTIVE;
  if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &status);
  else
    ::TerminateProcess(process.hProcess, 99);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

// Runs the tool in folder with its standard output and error to pipes.
Started WithPipes(const wchar_t* tool, const std::vector<std::wstring>& args,
                  const fs::path& folder) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &inherited, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherited, 0))
    throw std::runtime_error("no pipe");
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring line = CommandLine(tool, args);
  PROCESS_INFORMATION process{};
  const BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                     nullptr, folder.c_str(), &startup, &process);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  Started run;
  auto drain = [](HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      into.append(buffer, got);
    ::CloseHandle(pipe);
  };
  std::thread errors(drain, errRead, std::ref(run.err));
  drain(outRead, run.out);
  errors.join();
  if (!made) throw std::runtime_error("the tool did not start: " + Utf8(line));
  run.status = Finish(process);
  return run;
}

// Runs the tool in folder on a console of this process's own, in the code page of a Russian
// Windows's console, and reads back what the console shows, a line for each row, trailing
// blanks left off. codePage tells the console's code page after the run.
Started OnConsole(const wchar_t* tool, const std::vector<std::wstring>& args,
                  const fs::path& folder, UINT& codePage) {
  ::FreeConsole();
  if (!::AllocConsole() || !::SetConsoleOutputCP(866)) throw std::runtime_error("no console");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring line = CommandLine(tool, args);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
    throw std::runtime_error("the tool did not start: " + Utf8(line));
  Started run;
  run.status = Finish(process);
  const HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                  &got);
    row.resize(got);
    row.erase(row.find_last_not_of(L' ') + 1);
    run.out += Utf8(row) + "\n";
  }
  ::CloseHandle(screen);
  codePage = ::GetConsoleOutputCP();
  ::FreeConsole();
  return run;
}

// A fresh folder with a Cyrillic name for each test.
class RussianWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine takes its code pages from the locale (see tests/win32/CMakeLists.txt).
    ASSERT_EQ(::GetACP(), 1251u) << "Wine must run in the ru_RU.UTF-8 locale";
    ASSERT_EQ(::GetOEMCP(), 866u);
    root_ = fs::temp_directory_path() /
            (L"Проверка " + std::to_wstring(std::random_device()() % 1000000));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(RussianWindows, CheckReadsACyrillicCourseFolderAndPrintsItsNames) {
  const fs::path course = root_ / L"Природа, 5 класс";
  Actions start;
  start.GetUrl("data\\урок 1.swf", "_level1").GetUrl("data\\нет.swf", "_level1");
  Put(course / L"start.swf", Movie(start));
  Put(course / L"data" / L"урок 1.swf", Movie(Actions().FsCommand("app_exit", "")));

  // The folder, or its start.swf, by its full name; a missing lesson needs attention.
  for (const std::wstring& given : {course.wstring(), (course / L"start.swf").wstring()}) {
    const Started text = WithPipes(L"velmora-check.exe", {given}, root_);
    EXPECT_EQ(text.status, 1u) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("start.swf: SWF 6, zlib, 756 x 600, 12 fps"), std::string::npos);
    EXPECT_NE(text.out.find(" \"data\\урок 1.swf\": found\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("! loadMovieNum \"data\\нет.swf\": missing\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\ndata/урок 1.swf: SWF 6"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\r'), std::string::npos);
  }

  const Started json = WithPipes(L"velmora-check.exe", {L"--json", L"Природа, 5 класс"}, root_);
  EXPECT_EQ(json.status, 1u) << json.err;
  EXPECT_EQ(json.out.rfind("{\n  \"course\": \"Природа, 5 класс\",\n", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"path\": \"data\\\\урок 1.swf\", \"status\": \"found\", "
                          "\"file\": \"data/урок 1.swf\""),
            std::string::npos)
      << json.out;

  const Started missing = WithPipes(L"velmora-check.exe", {L"Нет такого курса"}, root_);
  EXPECT_EQ(missing.status, 2u);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "velmora-check: No course folder at Нет такого курса\n");
}

TEST_F(RussianWindows, AConsoleShowsWhatAPipeGets) {
  const fs::path course = root_ / L"Курс";
  Put(course / L"start.swf", Movie(Actions().GetUrl("уроки\\первый.swf", "_level1")));
  Put(course / L"уроки" / L"первый.swf", Movie(Actions()));
  const Started piped = WithPipes(L"velmora-check.exe", {L"Курс"}, root_);
  ASSERT_EQ(piped.status, 0u) << piped.err;
  ASSERT_NE(piped.out.find("уроки\\первый.swf"), std::string::npos) << piped.out;

  UINT codePage = 0;
  EXPECT_EQ(OnConsole(L"velmora-check.exe", {L"Курс"}, root_, codePage).out, piped.out);
  EXPECT_EQ(codePage, 866u);
  // Standard error reaches it the same way.
  const Started error =
      OnConsole(L"velmora-cfg.exe", {L"--file", L"Нет", L"show"}, root_, codePage);
  EXPECT_EQ(error.status, 2u);
  EXPECT_EQ(error.out, "velmora-cfg: There is no settings file Нет\n");
  EXPECT_EQ(codePage, 866u);
}

TEST_F(RussianWindows, CfgReadsAndWritesSettingsOnCyrillicPaths) {
  // A teacher's class folder, one course folder for each pupil.
  const fs::path pupil = root_ / L"Класс 5Б" / L"Пётр Иванов";
  fs::create_directories(pupil / L"data");
  const std::wstring file = (pupil / L"data" / L"res.cfg").wstring();

  // The course folder stands for its settings file; the texts go into it in Windows-1251.
  Started run = WithPipes(L"velmora-cfg.exe",
                          {L"--file", pupil.wstring(), L"save-result", L"1;2;Ответ^да;Ёж"}, root_);
  ASSERT_EQ(run.status, 0u) << run.err;
  run = WithPipes(L"velmora-cfg.exe", {L"--file", file, L"show", L"--raw"}, root_);
  // "Ответ^да;Ёж" in Windows-1251.
  EXPECT_NE(run.out.find("1=2;\xCE\xF2\xE2\xE5\xF2^\xE4\xE0;\xA8\xE6\r\n"), std::string::npos)
      << run.out;

  run = WithPipes(L"velmora-cfg.exe", {L"--file", file, L"results"}, root_);
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.out, "result_str=1^1-Ответ;1^2-Ёж;\n");
  run = WithPipes(L"velmora-cfg.exe", {L"--file", file, L"show"}, root_);
  EXPECT_EQ(run.out, "[results]\r\n1=2;Ответ^да;Ёж\r\n");

  // Gathered from the class folder: the CSV's rows end in CR LF, as they are written.
  run = WithPipes(L"velmora-cfg.exe", {L"export", L"Класс 5Б"}, root_);
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.out,
            "file,record,item,answer,details\r\n"
            "Класс 5Б/Пётр Иванов/data/res.cfg,1,1,Ответ,да\r\n"
            "Класс 5Б/Пётр Иванов/data/res.cfg,1,2,Ёж,\r\n");

  run = WithPipes(L"velmora-cfg.exe", {L"--file", L"Класс 5Б\\Нет\\data\\res.cfg", L"show"}, root_);
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.err, "velmora-cfg: There is no settings file Класс 5Б\\Нет\\data\\res.cfg\n");
}

TEST_F(RussianWindows, TransformTakesACyrillicFileAndKey) {
  const fs::path file = root_ / L"Урок.txt";
  const std::string plain = "lesson";
  Put(file, std::vector<std::uint8_t>(plain.begin(), plain.end()));
  const Started run = WithPipes(L"velmora-transform.exe", {L"Xoring", L"ключ", L"Урок.txt"}, root_);
  ASSERT_EQ(run.status, 0u) << run.err;
  const std::string key = "\xEA\xEB\xFE\xF7";  // "ключ" in Windows-1251
  std::string expected;
  for (std::size_t i = 0; i < plain.size(); ++i)
    expected += static_cast<char>(plain[i] ^ key[i % key.size()]);
  EXPECT_EQ(Read(file), expected);
}

}  // namespace
