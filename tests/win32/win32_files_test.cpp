// The files layer over kernel32. Runs as an unprivileged user: Wine, like Linux, lets root
// write a read-only file.
#include <gtest/gtest.h>
#include <windows.h>
#undef SetFileAttributes  // the files layer's is meant

#include <functional>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/win32/temp_folder.h"

namespace velmora::files {
namespace {

using velmora::testing::TempFolder;

// Gives 0 when the action returns normally. Exceptions of types other than EInOutError pass
// through, so the calling test fails instead of seeing a code.
int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return e.Code();
  }
  return 0;
}

// A view, not a copy: the text must outlive its use. A temporary made in a call's argument lasts
// until that call has returned.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Counts files and folders directly inside, without descending. A folder that cannot be searched
// also gives 0, so a count above 0 shows that it exists.
int EntriesIn(const std::string& folder) {
  int count = 0;
  WIN32_FIND_DATAA found;
  const HANDLE h = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") ++count;
  } while (::FindNextFileA(h, &found));
  ::FindClose(h);
  return count;
}

// The attributes as Windows reports them. Wine reports every file as archived and keeps
// only the read-only bit in the file's permissions; a file without other bits is "normal".
DWORD Attributes(const char* path) {
  // For a missing file this is INVALID_FILE_ATTRIBUTES less one bit, which matches neither value
  // the tests expect.
  const DWORD got = ::GetFileAttributesA(path) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE};
  return got ? got : FILE_ATTRIBUTE_NORMAL;
}

// The test framework builds a new fixture for each test, so relative names start out in an empty
// folder.
class FilesWin32 : public ::testing::Test {
 protected:
  TempFolder dir_;
};

// Asks kernel32 directly for write access. If this open succeeded, the refusals that the other
// tests expect of read-only files would prove nothing.
TEST_F(FilesWin32, RunsWithoutTheRightToIgnoreReadOnly) {
  TempFolder::Write("probe", "x");
  ASSERT_TRUE(SetFileAttributes("probe", kAttrReadOnly));
  const HANDLE h = ::CreateFileA("probe", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "the test runs with rights that hide read-only";
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

TEST_F(FilesWin32, OpeningReportsTheSystemCodes) {
  ::CreateDirectoryA("data", nullptr);
  TempFolder::Write("data\\plain.bin", "abc");
  TempFolder::Write("data\\locked.bin", "abc");
  ASSERT_TRUE(SetFileAttributes("data\\locked.bin", kAttrReadOnly));

  // System codes: 2 is a missing file, 3 a missing folder on the way to it, 5 access denied. The
  // locked file is refused to OpenExisting but not to OpenForReading, so the former must ask for
  // write access.
  const std::pair<std::function<void()>, int> cases[] = {
      {[] { File::OpenExisting("data\\missing.bin"); }, 2},
      {[] { File::OpenExisting("nofolder\\x.bin"); }, 3},
      {[] { File::OpenExisting("data"); }, 5},
      {[] { File::OpenExisting("data\\locked.bin"); }, 5},
      {[] { File::Create("data\\locked.bin"); }, 5},
      {[] { File::Create("nofolder\\x.bin"); }, 3},
      {[] { SizeOfExisting("data\\plain.bin"); }, 0},
      {[] { File::OpenForReading("data\\locked.bin"); }, 0},
      {[] { File::OpenForReading("data\\missing.bin"); }, 2},
      {[] { File::OpenForReading("nofolder\\x.bin"); }, 3},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CodeOf(cases[i].first), cases[i].second) << "case " << i;
  EXPECT_EQ(SizeOfExisting("DATA\\Plain.BIN"), 3);
  // The refused Create must not have emptied the file.
  EXPECT_EQ(TempFolder::Read("data\\locked.bin"), "abc");
}

TEST_F(FilesWin32, AttributesAreExactlyReadOnlyOrNormal) {
  TempFolder::Write("f", "x");
  ASSERT_TRUE(SetFileAttributes("f", kAttrReadOnly));
  EXPECT_EQ(Attributes("f"), DWORD{FILE_ATTRIBUTE_READONLY});
  EXPECT_TRUE(IsReadOnly("f"));
  ASSERT_TRUE(SetFileAttributes("f", kAttrNormal));
  EXPECT_EQ(Attributes("f"), DWORD{FILE_ATTRIBUTE_NORMAL});
  EXPECT_FALSE(IsReadOnly("f"));
  EXPECT_FALSE(SetFileAttributes("missing", kAttrReadOnly));
  EXPECT_TRUE(FileExists("F"));
  ::CreateDirectoryA("sub", nullptr);
  EXPECT_FALSE(FileExists("sub"));
  EXPECT_TRUE(FolderExists("SUB"));
  EXPECT_FALSE(FolderExists("f"));
  EXPECT_FALSE(FolderExists("missing"));
}

TEST_F(FilesWin32, MarkingWithoutFollowingStaysInTheFolder) {
  ::CreateDirectoryA("data", nullptr);
  TempFolder::Write("data\\kem.cr", "k");
  TempFolder::Write("outside.txt", "o");
  ::CreateDirectoryA("course", nullptr);
  ASSERT_TRUE(SetFileAttributesNoFollow("data\\kem.cr", kAttrReadOnly));
  EXPECT_TRUE(IsReadOnly("data\\kem.cr"));
  // In turn: a folder, a missing file, a way out through "..", a path with a drive, one from the
  // drive's root, and an empty name. The third leads to a file that exists, so only the form of
  // its path is a reason to refuse it.
  for (const char* refused :
       {"data", "missing.swf", "data\\..\\outside.txt", "C:\\x.swf", "\\outside.txt", ""})
    EXPECT_FALSE(SetFileAttributesNoFollow(refused, kAttrReadOnly)) << refused;
  EXPECT_FALSE(IsReadOnly("outside.txt"));
}

TEST_F(FilesWin32, ReadsAndWritesWholeFiles) {
  std::vector<std::uint8_t> bytes(100000);
  // Seven is odd, so all 256 byte values occur before the pattern repeats; i = 37 gives 259,
  // stored as 3.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  {
    File out = File::Create("f.bin");
    out.WriteAll(bytes);
    out.Sync();
    out.Close();
  }
  File in = File::OpenExisting("f.bin");
  ASSERT_EQ(in.Size(), 100000);
  std::vector<std::uint8_t> back(bytes.size());
  in.ReadExactly(back.data(), back.size());
  EXPECT_EQ(back, bytes);
  std::uint8_t extra;
  // At the end of the file ReadUpTo reports 0 bytes, while ReadExactly treats the same shortage as
  // an error with code 100.
  EXPECT_EQ(in.ReadUpTo(&extra, 1), 0u);
  EXPECT_EQ(CodeOf([&] { in.ReadExactly(&extra, 1); }), 100);
}

TEST_F(FilesWin32, AtomicReplaceWorksOverAReadOnlyFileAndGivesTheAttribute) {
  ::CreateDirectoryA("data", nullptr);
  TempFolder::Write("data\\f", "old content");
  ASSERT_TRUE(SetFileAttributes("data\\f", kAttrReadOnly));
  ReplaceAtomically("data\\f", Bytes("new"), kAttrReadOnly);
  EXPECT_EQ(TempFolder::Read("data\\f"), "new");
  EXPECT_EQ(Attributes("data\\f"), DWORD{FILE_ATTRIBUTE_READONLY});
  // The target is still read-only from the call before. Leaving out the attribute must give a
  // normal file, not keep the old one's, and empty content is allowed.
  ReplaceAtomically("data\\f", {});
  EXPECT_EQ(TempFolder::Read("data\\f"), "");
  EXPECT_EQ(Attributes("data\\f"), DWORD{FILE_ATTRIBUTE_NORMAL});
  ReplaceAtomically("fresh", Bytes("made"), kAttrReadOnly);
  EXPECT_EQ(TempFolder::Read("fresh"), "made");
  EXPECT_EQ(CodeOf([] { ReplaceAtomically("nofolder\\f", {}); }), 3);
  EXPECT_EQ(CodeOf([] { ReplaceAtomically("data", {}); }), 5);
  EXPECT_EQ(EntriesIn("data"), 1);  // no temporary file is left behind
  // Just "data" and "fresh": the two failed replacements left nothing here either.
  EXPECT_EQ(EntriesIn("."), 2);
}

TEST_F(FilesWin32, ExclusiveLockOnAFolderWaitsABoundedTimeThenFails) {
  ::CreateDirectoryA("data", nullptr);
  {
    // Held only to the end of this block, so that the lock taken after it can succeed.
    ExclusiveLock first("data", std::chrono::milliseconds(100));
    try {
      // The other spelling must meet the same lock, and the message repeats the name as this
      // caller wrote it.
      ExclusiveLock second("DATA", std::chrono::milliseconds(50));
      ADD_FAILURE() << "second lock taken";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "DATA is locked by another program");
    }
  }
  EXPECT_NO_THROW(ExclusiveLock("data", std::chrono::milliseconds(10)));
  // A missing parent folder is reported as the system's code 3, not as a lock held elsewhere.
  EXPECT_EQ(CodeOf([] { ExclusiveLock("nofolder\\lock", std::chrono::milliseconds(10)); }), 3);
}

TEST_F(FilesWin32, ExclusiveLockOnAFileLeavesItsContentUsable) {
  TempFolder::Write("res.cfg", "text");
  {
    ExclusiveLock first("res.cfg", std::chrono::milliseconds(10));
    EXPECT_THROW(ExclusiveLock("res.cfg", std::chrono::milliseconds(10)), Error);
    // While the lock is held, its holder can still replace a neighbouring file and write to the
    // locked one.
    ReplaceAtomically("other", Bytes("x"));
    File file = File::OpenExisting("res.cfg");
    // Four bytes over four, so nothing of "text" remains to be read back.
    file.WriteAll(Bytes("TEXT"));
    file.Close();
    EXPECT_EQ(TempFolder::Read("res.cfg"), "TEXT");
  }
  EXPECT_NO_THROW(ExclusiveLock("res.cfg", std::chrono::milliseconds(10)));
  EXPECT_NO_THROW(ExclusiveLock("made.lock", std::chrono::milliseconds(10)));
  // Locking a name that did not exist makes a file, which stays after the lock has ended. Were it
  // gone, INVALID_FILE_ATTRIBUTES would have the directory bit set and the check would fail.
  EXPECT_EQ(::GetFileAttributesA("made.lock") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(FilesWin32, CurrentDirectoryIsTheSystemsText) {
  char buffer[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, buffer);
  EXPECT_EQ(CurrentDirectory(), buffer);
  // Compared as text, so the result must have no trailing separator and keep the spelling the
  // fixture used to enter the folder.
  EXPECT_EQ(CurrentDirectory(), dir_.Path());
}

}  // namespace
}  // namespace velmora::files
