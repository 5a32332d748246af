/*
 * Runs the velmora-cfg program as a shell command from a temporary folder and compares its exit
 * status, its output and the files it leaves with exact expectations. Out and Err each capture one
 * stream, and RunCommand is called directly where both streams are wanted together. Tests name
 * files by relative paths, so they depend on the fixture's temporary folder being the current one.
 * CfgExport adds a small tree of saved files on top of that for the commands that gather from
 * several. Tests that need a permission refusal drop to an unprivileged user when run as root,
 * because root passes permission checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <velmora/store_key.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "store/settings_location.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using velmora::testing::RunCommand;
using velmora::testing::TempDir;

// Two checks share this value: one decodes the settings file with it, the other searches the
// tool's output for it.
const std::string kBuiltInKey = BuiltInStoreKey();

// XOR with a repeating key is its own inverse, so one function both scrambles and unscrambles.
// With the key "abc", byte 3 meets 'a' again. The key must not be empty, since the index is taken
// modulo its size. Decoding here, apart from the tool, lets a test check the stored bytes without
// relying on the tool's own reader.
std::string Xor(std::string text, const std::string& key) {
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(text[i] ^ key[i % key.size()]);
  return text;
}

// Standard output only, or standard error only.
testing::Outcome Out(const std::string& args) {
  // The arguments go through the shell as they stand, so each caller supplies its own quoting for
  // semicolons, spaces and carets.
  return RunCommand(std::string(VELMORA_CFG_EXE) + " " + args + " 2>/dev/null");
}
// The outcome's out field holds standard error here. The order of the redirections matters:
// standard error is first joined to the captured stream, then standard output alone is dropped;
// the other way round both would be lost. The prefix is placed right before the program name, so
// it must end in a space.
testing::Outcome Err(const std::string& args, const std::string& prefix = "") {
  return RunCommand(prefix + VELMORA_CFG_EXE + " " + args + " 2>&1 >/dev/null");
}

class CfgTool : public ::testing::Test {
 protected:
  // Built anew for each test, before SetUp runs, so files that SetUp creates by relative path
  // already land in it.
  TempDir dir_;
};

TEST_F(CfgTool, HelpNamesEveryCommand) {
  const auto help = Out("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"show", "--raw", "results", "export", "report", "read-size",
                           "write-size", "save-result", "--file", "--key", "UTF-8", "Windows-1251",
                           "--excel", "answer", "data/res.cfg", "--version", "XDG_DATA_HOME"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(CfgTool, StoreOperationsRoundTrip) {
  // The folder has to be made first: the tool reports "Unable to write" when data is missing
  // rather than creating it.
  std::filesystem::create_directory("data");
  EXPECT_EQ(Out("read-size").out, "nil nil\n");
  EXPECT_EQ(Out("results").out, "result_str=\n");
  EXPECT_EQ(Out("write-size 976 768").status, 0);
  EXPECT_EQ(Out("read-size").out, "976 768\n");
  // The misspelt name is the one stored in the file, so correcting it in one place would stop the
  // height from being found.
  EXPECT_EQ(Out("read-size hieght").out, "768\n");
  // "3;2;ответ^подробно;7^b,\"x\"" in UTF-8.
  EXPECT_EQ(
      Out("save-result '3;2;\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82^\xD0\xBF\xD0\xBE;7^b,\"x\"'")
          .status,
      0);
  EXPECT_EQ(Out("save-result '12;1;40'").status, 0);
  // Each item is cut at its caret: the answer before it is listed, the details after it are not.
  // Item 2 of record 3, 7^b,"x", therefore becomes 3^2-7, numbered by its position in the record.
  EXPECT_EQ(Out("results").out,
            "result_str=3^1-\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82;3^2-7;12^1-40;\n");
  // A field holding a comma or a quote is put in quotes with its inner quotes doubled, so b,"x"
  // becomes "b,""x""". Item 40 has no caret, so its details column is empty and the row ends in a
  // comma.
  EXPECT_EQ(Out("export").out,
            "file,record,item,answer,details\r\n"
            "data/res.cfg,3,1,\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82,\xD0\xBF\xD0\xBE\r\n"
            "data/res.cfg,3,2,7,\"b,\"\"x\"\"\"\r\ndata/res.cfg,12,1,40,\r\n");

  // The text on disk is Windows-1251, one byte per Cyrillic letter, although the record was given
  // in UTF-8. A record splits at its first semicolon: 12;1;40 is stored as 12=1;40. Raw output
  // must match these bytes, while plain show converts them to UTF-8.
  const std::string plain =
      "[formSize]\r\nwidth=976\r\nhieght=768\r\n[results]\r\n"
      "3=2;\xEE\xF2\xE2\xE5\xF2^\xEF\xEE;7^b,\"x\"\r\n12=1;40\r\n";
  EXPECT_EQ(Xor(TempDir::Read("data/res.cfg"), kBuiltInKey), plain);
  EXPECT_EQ(Out("show --raw").out, plain);
  EXPECT_EQ(
      Out("show").out,
      "[formSize]\r\nwidth=976\r\nhieght=768\r\n[results]\r\n"
      "3=2;\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82^\xD0\xBF\xD0\xBE;7^b,\"x\"\r\n12=1;40\r\n");
  EXPECT_TRUE(files::IsReadOnly("data\\res.cfg"));
}

TEST_F(CfgTool, FileAndKeyOptions) {
  std::filesystem::create_directory("Other");
  // The folder on disk is "Other", yet the argument says other\s.cfg: letter case is matched
  // loosely and a backslash separates folders. The single quotes keep the shell from eating the
  // backslash.
  EXPECT_EQ(Out("--file 'other\\s.cfg' --key abc save-result '1;1;x'").status, 0);
  EXPECT_EQ(Xor(TempDir::Read("Other/s.cfg"), "abc"), "[results]\r\n1=1;x\r\n");
  EXPECT_EQ(Out("--file other/s.cfg --key abc results").out, "result_str=1^1-x;\n");
  // With --file given, the default location must stay untouched.
  EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(CfgTool, ErrorsExitTwoWithTheMessage) {
  struct Case {
    const char* args;
    const char* message;
  };
  // These cases must run before the data folder is created below, since its absence is what makes
  // the two writes fail.
  const Case noFolder[] = {
      {"write-size 1 2", "velmora-cfg: Unable to write to data/res.cfg\n"},
      {"save-result '1;1;a'", "velmora-cfg: Unable to write to data/res.cfg\n"},
      {"show", "velmora-cfg: There is no settings file data/res.cfg\n"},
  };
  for (const auto& c : noFolder) {
    const auto outcome = Err(c.args);
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_EQ(outcome.out, c.message) << c.args;
  }
  std::filesystem::create_directory("data");
  // In the third case printf runs inside the shell and yields a real line break in the middle of
  // the record. Stored as it is, that would start a new line reading [formSize], a section header
  // instead of part of an answer.
  const Case refused[] = {
      {"save-result '03;1;5'", "velmora-cfg: '03' is not a record number in plain decimal form\n"},
      {"save-result 'x;1;5'", "velmora-cfg: 'x' is not a valid integer value\n"},
      {"save-result \"$(printf '1;1;a\\r\\n[formSize]')\"",
       "velmora-cfg: A result record must not hold a line break or a NUL character\n"},
      {"--key '' results", "velmora-cfg: the key must not be empty\n"},
  };
  for (const auto& c : refused) {
    const auto outcome = Err(c.args);
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_EQ(outcome.out, c.message) << c.args;
  }
  for (const char* usage : {"", "frobnicate", "write-size 1", "show --cooked", "--bogus results",
                            "save-result", "--file"})
    EXPECT_EQ(Err(usage).status, 2) << usage;
  // The data folder exists by now, so a refused save could have created the file; its absence
  // shows that the refusal came before any write.
  EXPECT_FALSE(files::FileExists("data\\res.cfg"));
}

// A classroom's files gathered into one folder, pc1 copied from Windows in its letter case.
class CfgExport : public CfgTool {
 protected:
  void SetUp() override {
    // The three folders differ on purpose: one has upper-case names, one has a semicolon in its
    // name, which is the Excel separator, and one holds no settings file.
    for (const char* folder : {"class/pc1/DATA", "class/pc;2/data", "class/empty/data"})
      std::filesystem::create_directories(folder);
    Save("class/pc1/DATA/RES.CFG", "'3;2;=SUM(A1)^x;-5^b'");
    // The file name is quoted as well as the record, or the shell would end the command at the
    // semicolon.
    Save("'class/pc;2/data/res.cfg'", "'4;1;\xD0\x96\xD1\x83\xD0\xBA^a'");
    // A value may hold a control character: it still reads as settings text.
    Save("single.cfg", "\"$(printf '7;1;+7^c,d\\a')\"");
  }
  // ASSERT_EQ needs a function returning void and leaves just this helper. GoogleTest still skips
  // the test body when a fatal failure occurs during SetUp.
  static void Save(const std::string& file, const std::string& record) {
    ASSERT_EQ(Out("--file " + file + " save-result " + record).status, 0) << file;
  }
};

TEST_F(CfgExport, RowsOfEveryFileAndOfEverySettingsFileBelowAFolder) {
  // Rows follow the order of the arguments, then pc1 before pc;2 within the folder, and paths keep
  // the letter case found on disk. The empty folder adds no row and is no error when it lies below
  // the folder asked for.
  const std::string rows =
      "single.cfg,7,1,+7,\"c,d\a\"\r\n"
      "class/pc1/DATA/RES.CFG,3,1,=SUM(A1),x\r\n"
      "class/pc1/DATA/RES.CFG,3,2,-5,b\r\n"
      "class/pc;2/data/res.cfg,4,1,\xD0\x96\xD1\x83\xD0\xBA,a\r\n";
  const std::string header = "file,record,item,answer,details\r\n";
  EXPECT_EQ(Out("--file single.cfg --file class export").out, header + rows);
  // The trailing slash of class/ must not show up doubled in the file column.
  EXPECT_EQ(Out("export single.cfg class/").out, header + rows);
  // A course folder is a folder like any other: its own data/res.cfg.
  EXPECT_EQ(Out("export 'class/pc;2'").out,
            header + "class/pc;2/data/res.cfg,4,1,\xD0\x96\xD1\x83\xD0\xBA,a\r\n");
}

TEST_F(CfgExport, ExcelGetsAByteOrderMarkSemicolonsAndNoFormulas) {
  // With a semicolon as separator the quoting moves: the pc;2 path now needs quotes and c,d does
  // not. The leading apostrophe makes Excel take =SUM(A1) as text, while +7 and -5 are plain
  // numbers and stay unchanged.
  EXPECT_EQ(Out("export --excel single.cfg class").out,
            "\xEF\xBB\xBF"
            "file;record;item;answer;details\r\n"
            "single.cfg;7;1;+7;c,d\a\r\n"
            "class/pc1/DATA/RES.CFG;3;1;'=SUM(A1);x\r\n"
            "class/pc1/DATA/RES.CFG;3;2;-5;b\r\n"
            "\"class/pc;2/data/res.cfg\";4;1;\xD0\x96\xD1\x83\xD0\xBA;a\r\n");
}

TEST_F(CfgExport, AFileThatCannotBeExportedFailsTheWholeExport) {
  TempDir::Write("noise.cfg", std::string("\x01\x9c\xff garbage\x02\n\x7f", 14));
  TempDir::Write("plain.cfg", "just some text\r\nwithout settings\r\n");
  struct Case {
    const char* args;
    const char* message;
  };
  // An existing folder without data/res.cfg and a path that does not exist get different messages.
  // In the case ending in noise.cfg, two good sources come first, so rows printed before all
  // sources were checked would show up in the compared output.
  const Case cases[] = {
      {"export single.cfg missing.cfg", "velmora-cfg: There is no settings file missing.cfg\n"},
      {"export class/empty", "velmora-cfg: There is no data/res.cfg in class/empty\n"},
      {"export nowhere/", "velmora-cfg: There is no settings file nowhere/\n"},
      {"--key other export single.cfg",
       "velmora-cfg: single.cfg does not read as settings text under the key: a wrong --key, or "
       "not a "
       "settings file\n"},
      {"export class single.cfg noise.cfg",
       "velmora-cfg: noise.cfg does not read as settings text under the key: a wrong --key, or not "
       "a "
       "settings file\n"},
      {"export plain.cfg",
       "velmora-cfg: plain.cfg does not read as settings text under the key: a wrong --key, or not "
       "a "
       "settings file\n"},
  };
  for (const Case& c : cases) {
    // Nothing on standard output: a part of the table must not pass for all of it.
    const auto all = RunCommand(std::string(VELMORA_CFG_EXE) + " " + c.args + " 2>&1");
    EXPECT_EQ(all.status, 2) << c.args;
    EXPECT_EQ(all.out, c.message) << c.args;
  }
  // The other commands read one file: more is a mistake, not "the last one wins".
  const auto two = Err("--file single.cfg --file single.cfg results");
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.out,
            "velmora-cfg: only export takes more than one --file (see velmora-cfg --help)\n");
}

TEST_F(CfgExport, UnreadableFileAsUnprivilegedUser) {
  std::string prefix;
  // Root can read a file whatever its mode, so the refusal can be seen only under another user.
  // That user must also be able to enter the temporary folder, hence the 0755. When the test is
  // not run as root the prefix stays empty.
  if (::geteuid() == 0) {
    ASSERT_EQ(::system("command -v setpriv >/dev/null"), 0) << "setpriv is needed as root";
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  // The file still exists but cannot be opened, which must give "Cannot read" and not the message
  // for a missing file.
  std::filesystem::permissions("single.cfg", std::filesystem::perms::none);
  const auto outcome = Err("export single.cfg", prefix);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "velmora-cfg: Cannot read single.cfg: File access denied\n");
}

// What export refuses, every command refuses, before it reads or writes anything.
TEST_F(CfgTool, EveryCommandRefusesAWrongKeyAndAForeignFile) {
  std::filesystem::create_directory("data");
  ASSERT_EQ(Out("save-result '1;1;a'").status, 0);
  TempDir::Write("passwd", "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:/sbin/nologin\n");
  const std::string scrambled = TempDir::Read("data/res.cfg");
  struct Case {
    const char* options;
    const char* shown;
  };
  for (const Case& c : {Case{"--key other", "data/res.cfg"}, Case{"--file passwd", "passwd"}}) {
    // Reading and writing commands are mixed, so that the comparison of both files after the loops
    // also proves that write-size and save-result changed nothing.
    for (const char* command : {"show", "show --raw", "results", "read-size", "read-size width",
                                "write-size 1 2", "save-result '2;1;b'", "export"}) {
      const std::string args = std::string(c.options) + " " + command;
      const auto all = RunCommand(std::string(VELMORA_CFG_EXE) + " " + args + " 2>&1");
      EXPECT_EQ(all.status, 2) << args;
      // For export with --file passwd just the exit status is checked; the other pairs must also
      // give the exact message.
      if (std::string(command) != "export" || std::string(c.options) == "--key other") {
        EXPECT_EQ(all.out, std::string("velmora-cfg: ") + c.shown +
                               " does not read as settings text under the key: a wrong --key, "
                               "or not a settings file\n")
            << args;
      }
    }
  }
  EXPECT_EQ(TempDir::Read("data/res.cfg"), scrambled);
  EXPECT_EQ(TempDir::Read("passwd"),
            "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:/sbin/nologin\n");
}

TEST_F(CfgTool, VersionAndAPrefixOnEveryMessage) {
  const auto version = Out("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("velmora-cfg ")) << version.out;
  std::filesystem::create_directory("data");
  // Covers usage mistakes, a missing settings file (show) and a malformed record, since each kind
  // must carry the prefix.
  for (const char* args : {"", "frobnicate", "write-size 1", "--bogus results", "show",
                           "save-result 'x;1'", "--file"}) {
    const auto err = Err(args);
    EXPECT_EQ(err.status, 2) << args;
    EXPECT_TRUE(err.out.starts_with("velmora-cfg: ")) << args << ": " << err.out;
  }
}

// A course on read-only media: the launcher keeps the results in the pupil's copy, and the tool,
// run in the course or pointed at it, reads that copy; export of the course gives its rows.
TEST_F(CfgTool, ACourseThatCannotBeWrittenReadsThePupilsCopy) {
  std::filesystem::create_directories("course/data");
  // Saved while the course can still be written; the permissions are taken away further down.
  ASSERT_EQ(Out("--file course save-result '1;1;own'").status, 0);
  // Variable assignments have to come before the command word, so setpriv is appended after this
  // one and hands the environment on to the tool.
  std::string prefix = "XDG_DATA_HOME=" + dir_.Path().string() + "/home ";
  if (::geteuid() == 0) {
    ASSERT_EQ(::system("command -v setpriv >/dev/null"), 0) << "setpriv is needed as root";
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0777));
    prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::filesystem::permissions("course/data", std::filesystem::perms(0555));
  std::filesystem::permissions("course", std::filesystem::perms(0555));
  const std::string absolute = (dir_.Path() / "course").string();
  const std::string copy = PupilCopyPath(dir_.Path().string() + "/home", absolute);
  const std::string native = files::NativePath(copy);
  // The prefix follows the cd, so the variable and the changed user apply to the tool itself. The
  // cd happens in the command's own shell and does not move the test's current folder.
  const auto cfg = [&](const std::string& args, const std::string& cwd = ".") {
    return RunCommand("cd " + cwd + " && " + prefix + VELMORA_CFG_EXE + " " + args + " 2>&1");
  };
  // No copy yet: the course's own file, the one the launcher would start the copy from.
  EXPECT_EQ(cfg("results", "course").out, "result_str=1^1-own;\n");
  std::filesystem::create_directories(std::filesystem::path(native).parent_path());
  ASSERT_EQ(RunCommand("cp course/data/res.cfg '" + native + "' 2>&1").status, 0);
  // Record 2 goes into the copy alone, so its presence in the output tells which of the two files
  // was read.
  ASSERT_EQ(Out("--file '" + native + "' save-result '2;1;pupil'").status, 0);
  EXPECT_EQ(cfg("results", "course").out, "result_str=1^1-own;2^1-pupil;\n");
  EXPECT_EQ(cfg("--file course results").out, "result_str=1^1-own;2^1-pupil;\n");
  // The file column names the copy that was really read, not the course given as the argument.
  EXPECT_EQ(cfg("export course").out, "file,record,item,answer,details\r\n" + native +
                                          ",1,1,own,\r\n" + native + ",2,1,pupil,\r\n");
  // Write permission is given back so that the temporary folder can be emptied when the test is
  // not run as root.
  std::filesystem::permissions("course", std::filesystem::perms(0755));
  std::filesystem::permissions("course/data", std::filesystem::perms(0755));
}

TEST_F(CfgTool, KeyNeverAppearsInOutput) {
  std::filesystem::create_directory("data");
  std::string all;
  // Successful and failing commands are both included, with both streams joined, so error messages
  // are searched for the key too.
  for (const char* args : {"--help", "write-size 1 2", "save-result '1;1;a'", "show", "results",
                           "export", "read-size", "save-result 'x'", "nonsense"})
    all += RunCommand(std::string(VELMORA_CFG_EXE) + " " + args + " 2>&1").out;
  EXPECT_EQ(all.find(kBuiltInKey), std::string::npos);
}

// A folder the user may not write, as an unprivileged user where the test runs as root.
TEST_F(CfgTool, ReadOnlyFolderAsUnprivilegedUser) {
  std::filesystem::create_directory("data");
  ASSERT_EQ(Out("save-result '1;1;a'").status, 0);
  const std::string before = TempDir::Read("data/res.cfg");
  std::string prefix;
  if (::geteuid() == 0) {
    ASSERT_EQ(::system("command -v setpriv >/dev/null"), 0) << "setpriv is needed as root";
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    // The unprivileged user is made owner of the folder and the file, so the refusal comes from
    // the folder's 0555 mode and not from foreign ownership.
    ASSERT_EQ(::chown("data", 65534, 65534), 0);
    ASSERT_EQ(::chown("data/res.cfg", 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::filesystem::permissions("data", std::filesystem::perms(0555));
  const auto outcome = Err("save-result '2;1;b'", prefix);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "velmora-cfg: Unable to write to data/res.cfg\n");
  const auto listing = RunCommand(prefix + VELMORA_CFG_EXE + " results 2>&1");
  EXPECT_EQ(listing.out, "result_str=1^1-a;\n");
  EXPECT_EQ(TempDir::Read("data/res.cfg"), before);
  EXPECT_TRUE(files::IsReadOnly("data\\res.cfg"));
  // A single entry means that the failed save left no temporary file beside the settings.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1);
}

// The report gathers as export does; its page is looked at in a browser by report_render_test.
TEST_F(CfgExport, ReportNamesPupilsAfterTheirFoldersInTheUsersLanguage) {
  // LC_ALL and LC_MESSAGES outrank LANG, so they are emptied to let LANG choose the language
  // whatever the environment of the test run holds.
  const auto ru = RunCommand("LANGUAGE= LC_ALL= LC_MESSAGES= LANG=ru_RU.UTF-8 " +
                             std::string(VELMORA_CFG_EXE) + " report class 2>&1");
  ASSERT_EQ(ru.status, 0) << ru.out;
  EXPECT_NE(ru.out.find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(ru.out.find("<tr><td>pc1</td>"), std::string::npos);
  EXPECT_NE(ru.out.find("<tr><td>pc;2</td>"), std::string::npos);
  EXPECT_EQ(ru.out.find("<tr><td>empty</td>"), std::string::npos);  // it has no settings file
  // What a pupil saved is shown as text, never as markup.
  EXPECT_NE(ru.out.find("<td>=SUM(A1)</td>"), std::string::npos);
  const auto en = Out("report --lang en --file single.cfg");
  EXPECT_NE(en.out.find("<html lang=\"en\">"), std::string::npos);
  // Record number 7 becomes the lesson and the item's position in the record becomes the question.
  EXPECT_NE(en.out.find("Lesson 7, question 1"), std::string::npos);

  ASSERT_EQ(Out("report class -o page.html").status, 0);
  // The page written with -o must equal the printed one byte for byte, so nothing in it may vary
  // between two runs, such as a time.
  EXPECT_EQ(TempDir::Read("page.html"), Out("report class").out);
  // An error writes no page, not even a part of one.
  for (const char* args :
       {"report class missing.cfg -o bad.html", "report --lang fr class", "report class -o"}) {
    // The first case names a good folder before the missing file, so a page written while sources
    // are still being read would leave bad.html behind.
    EXPECT_EQ(Err(args).status, 2) << args;
    EXPECT_FALSE(std::filesystem::exists("bad.html")) << args;
  }
}

}  // namespace
}  // namespace velmora
