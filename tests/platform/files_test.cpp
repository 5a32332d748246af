/*
 * Exercises the file layer's Windows behaviour on a POSIX file system: paths with backslashes
 * found in either case, Windows error codes, the read-only attribute, atomic replacement and
 * locks. Tests that touch the disk run in the fixture's temporary folder and use relative paths,
 * so they depend on the working directory being that folder. Failures are mostly read as numbers
 * through CodeOf, while files are prepared and inspected with std::filesystem and TempDir, which
 * keeps the setup independent of the code under test.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/errors.h"
#include "tests/support/temp_dir.h"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

// Turns the expected exception into its code, so a test can compare numbers. Zero means that
// nothing was thrown. An exception of another type passes through and fails the test.
int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return e.Code();
  }
  return 0;
}

// Known codes have their own text; others fall back to the number, as 32 gives "I/O error 32".
TEST(InOutError, MessagesFollowTheSystemCode) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {1117, "I/O error 1117"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_STREQ(EInOutError(code).what(), text);
    EXPECT_EQ(EInOutError(code).Code(), code);
  }
}

class FilesTest : public ::testing::Test {
 protected:
  // A member, so a new folder is made for each test before its body runs and no files carry over
  // between tests.
  TempDir dir_;
};

// A missing file in an existing folder gives 2, but a missing folder or an empty path gives 3. A
// folder opened as a file and a read-only file both give 5. Create must refuse the locked file
// before it empties it, which the content read at the end confirms.
TEST_F(FilesTest, OpeningReportsWindowsCodes) {
  fs::create_directory("data");
  TempDir::Write("data/plain.bin", "abc");
  TempDir::Write("data/locked.bin", "abc");
  ASSERT_TRUE(SetFileAttributes("data\\locked.bin", kAttrReadOnly));

  EXPECT_EQ(CodeOf([] { File::OpenExisting("data\\missing.bin"); }), 2);
  EXPECT_EQ(CodeOf([] { File::OpenExisting("nofolder\\x.bin"); }), 3);
  EXPECT_EQ(CodeOf([] { File::OpenExisting(""); }), 3);
  EXPECT_EQ(CodeOf([] { File::OpenExisting("data"); }), 5);
  // Refused also for root, who would otherwise ignore the permission bits.
  EXPECT_EQ(CodeOf([] { File::OpenExisting("data\\locked.bin"); }), 5);
  EXPECT_EQ(CodeOf([] { File::Create("data\\locked.bin"); }), 5);
  EXPECT_EQ(CodeOf([] { File::Create("nofolder\\x.bin"); }), 3);
  EXPECT_EQ(CodeOf([] { File::Create("data"); }), 5);
  EXPECT_EQ(CodeOf([] { SizeOfExisting("data\\plain.bin"); }), 0);
  EXPECT_EQ(SizeOfExisting("data\\plain.bin"), 3);
  EXPECT_EQ(TempDir::Read("data/locked.bin"), "abc");
}

TEST_F(FilesTest, MarkingWithoutFollowingTouchesOnlyFilesOfTheFolder) {
  // outside/{secret.txt, lessons/1-3.swf}; course/{start.swf, data/{kem.cr, 1-1.swf ->
  // secret.txt, 1-2.swf -> ../start.swf, gone.swf -> nothing, pipe}, lessons -> outside/lessons}
  fs::create_directories("outside/lessons");
  fs::create_directories("course/data");
  TempDir::Write("outside/secret.txt", "s");
  TempDir::Write("outside/lessons/1-3.swf", "s");
  TempDir::Write("course/start.swf", "m");
  TempDir::Write("course/data/kem.cr", "k");
  const fs::path root = fs::current_path();
  fs::create_symlink(root / "outside/secret.txt", "course/data/1-1.swf");
  fs::create_symlink("../start.swf", "course/data/1-2.swf");
  fs::create_symlink("missing", "course/data/gone.swf");
  fs::create_symlink(root / "outside/lessons", "course/lessons");
  // A pipe is neither a regular file nor a folder, and an ordinary open for reading would wait
  // until someone writes to it.
  ASSERT_EQ(::mkfifo("course/data/pipe", 0644), 0);
  // Makes the files writable whatever the umask is, so a read-only state found later can come only
  // from the calls under test.
  for (const char* file :
       {"outside/secret.txt", "outside/lessons/1-3.swf", "course/start.swf", "course/data/kem.cr"})
    ::chmod(file, 0644);
  // From here the course folder is the root that paths are judged against; the files outside it
  // can be reached through "..", an absolute path or a link.
  fs::current_path("course");
  // Kept in a named string because the table below stores a bare pointer into it.
  const std::string absolute = (root / "outside/secret.txt").string();

  const std::pair<const char*, bool> cases[] = {
      {"start.swf", true},
      {"DATA\\Kem.CR", true},  // found as Windows would find it
      {".\\start.swf", true},
      {"data\\1-1.swf", false},  // a link out of the folder
      {"data\\1-2.swf", false},  // a link, even to a file of the folder
      {"data\\gone.swf", false},
      {"lessons\\1-3.swf", false},  // through a linked folder
      {"..\\outside\\secret.txt", false},
      {absolute.c_str(), false},
      {"data", false},
      {"data\\pipe", false},
      {"missing.swf", false},
      {"", false},
  };
  for (const auto& [path, marked] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SetFileAttributesNoFollow(path, kAttrReadOnly), marked);
  }
  EXPECT_TRUE(IsReadOnly("start.swf"));
  EXPECT_TRUE(IsReadOnly("data/kem.cr"));
  for (const char* untouched : {"../outside/secret.txt", "../outside/lessons/1-3.swf"})
    EXPECT_FALSE(IsReadOnly(untouched)) << untouched;
  // The link's own target inside the folder was marked by its own name, not through the link.
  ASSERT_TRUE(SetFileAttributesNoFollow("start.swf", kAttrNormal));
  EXPECT_FALSE(SetFileAttributesNoFollow("data/1-2.swf", kAttrReadOnly));
  EXPECT_FALSE(IsReadOnly("start.swf"));
}

// Read-only removes the write bit for owner, group and others, so 0666 becomes 0444. Setting the
// normal attribute makes the file writable again. A missing file is reported by returning false,
// not by an exception.
TEST_F(FilesTest, AttributesAreExactlyReadOnlyOrNormal) {
  TempDir::Write("f", "x");
  ::chmod("f", 0666);
  ASSERT_TRUE(SetFileAttributes("f", kAttrReadOnly));
  EXPECT_TRUE(IsReadOnly("f"));
  EXPECT_EQ(fs::status("f").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(SetFileAttributes("f", kAttrNormal));
  EXPECT_FALSE(IsReadOnly("f"));
  EXPECT_FALSE(SetFileAttributes("missing", kAttrReadOnly));
}

// Each part of the path is matched against the names on disk and takes their spelling. A last part
// that does not exist keeps the caller's spelling, so a new file lands in the existing folder
// instead of a second one that differs in case.
TEST_F(FilesTest, PathsAreFoundCaseInsensitivelyWithBackslashes) {
  fs::create_directories("Data/Sub");
  TempDir::Write("Data/Sub/Res.CFG", "x");
  EXPECT_EQ(NativePath("data\\sub\\res.cfg"), "Data/Sub/Res.CFG");
  EXPECT_EQ(NativePath("DATA\\SUB\\new.cfg"), "Data/Sub/new.cfg");  // new file, known folders
  EXPECT_TRUE(FileExists("data\\SUB\\res.cfg"));
  EXPECT_FALSE(FileExists("data\\sub"));  // a folder is no file
  EXPECT_FALSE(FileExists("data\\sub\\other.cfg"));
  const std::string absolute = dir_.Path().string() + "\\DATA\\sub\\RES.cfg";
  EXPECT_EQ(NativePath(absolute), (dir_.Path() / "Data/Sub/Res.CFG").string());
}

// The name on disk and the one asked for share no bytes before the extension. The lookup has to
// convert the code page first and then fold the case of Cyrillic letters, as folding ASCII alone
// would not find the file.
TEST_F(FilesTest, CyrillicNamesAreFoundInEitherCase) {
  TempDir::Write("\xD0\x9A\xD1\x83\xD1\x80\xD1\x81.swf", "x");  // "Курс.swf" in UTF-8
  EXPECT_TRUE(FileExists("\xEA\xF3\xF0\xF1.swf"));              // "курс.swf" in Windows-1251
}

TEST_F(FilesTest, ReadsAndWritesWholeFiles) {
  std::vector<std::uint8_t> bytes(100000);
  // The pattern changes from byte to byte and wraps at 256, as index 37 gives 259 and is stored as
  // 3, so bytes lost or shifted by one are noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  {
    File out = File::Create("f.bin");
    out.WriteAll(bytes);
    out.Close();
  }
  File in = File::OpenExisting("f.bin");
  ASSERT_EQ(in.Size(), 100000);
  std::vector<std::uint8_t> back(bytes.size());
  in.ReadExactly(back.data(), back.size());
  EXPECT_EQ(back, bytes);
  std::uint8_t extra;
  // The file has been read to its end, so even one more byte must raise code 100 and not return
  // short.
  EXPECT_EQ(CodeOf([&] { in.ReadExactly(&extra, 1); }), 100);
}

// The old file's read-only state must neither block the replacement nor carry over to the new one.
// The attribute comes from the argument, and leaving it out gives a writable file. Empty content
// is valid and leaves a file of length zero.
TEST_F(FilesTest, AtomicReplaceWorksOverAReadOnlyFileAndGivesTheAttribute) {
  TempDir::Write("f", "old content");
  ASSERT_TRUE(SetFileAttributes("f", kAttrReadOnly));
  const std::string text = "new";
  ReplaceAtomically("f", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                    kAttrReadOnly);
  EXPECT_EQ(TempDir::Read("f"), "new");
  EXPECT_TRUE(IsReadOnly("f"));
  ReplaceAtomically("f", {});
  EXPECT_EQ(TempDir::Read("f"), "");
  EXPECT_FALSE(IsReadOnly("f"));
  EXPECT_EQ(CodeOf([] { ReplaceAtomically("nofolder\\f", {}); }), 3);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Both locks are taken in the same process, so the second must be refused even there; POSIX fcntl
// record locks, which belong to the process, would let it through. The wait ends after its 50
// milliseconds with an error that names the path. A lock in a missing folder fails with code 3.
TEST_F(FilesTest, ExclusiveLockWaitsABoundedTimeThenFails) {
  fs::create_directory("data");
  ExclusiveLock first("data", std::chrono::milliseconds(100));
  try {
    ExclusiveLock second("data", std::chrono::milliseconds(50));
    ADD_FAILURE() << "second lock taken";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "data is locked by another program");
  }
  EXPECT_EQ(CodeOf([] { ExclusiveLock("nofolder\\lock", std::chrono::milliseconds(10)); }), 3);
}

// The first lock ends with its block. Whatever it leaves on disk must not count as being held, so
// the second succeeds within its short wait.
TEST_F(FilesTest, ExclusiveLockIsReleasedWithItsOwner) {
  { ExclusiveLock first("lock", std::chrono::milliseconds(10)); }
  EXPECT_NO_THROW(ExclusiveLock("lock", std::chrono::milliseconds(10)));
}

}  // namespace
}  // namespace velmora::files
