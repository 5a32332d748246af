// The settings file under kills, a second launcher, and damaged or inaccessible files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ini/profile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "store/write_files.h"
#include "tests/store/settings_file.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::kKey;
using testing::kPath;
using testing::PlainText;
using testing::RawBytes;
using testing::ReadOnlyOnly;

// Sequence numbers wrap onto this many keys, so a long run keeps replacing records and the file
// stays at 97 lines or fewer: sequence 100 goes to key 3 and replaces sequence 3.
constexpr int kKeys = 97;

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0,
// because atoi reports no error.
int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::string Record(long seq) {
  return std::to_string(seq % kKeys) + ";1;" + std::to_string(seq);
}

// Runs body in a child process; its exit code, 0 when body returned, 2 on an error, whose
// message goes to the pipe.
template <class Body>
pid_t Spawn(Body body, int reportFd = -1) {
  // The child leaves through _exit, so it never returns into the test runner, runs no destructors
  // of the parent's objects, such as the temporary folder, and does not flush output buffers
  // copied from the parent.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    body();
  } catch (const std::exception& e) {
    if (reportFd >= 0) {
      // Has the size of a sequence number, so the parent reads it in the same loop. Sequence
      // numbers start at 0, so -1 cannot be mistaken for one.
      const long marker = -1;
      (void)!::write(reportFd, &marker, sizeof marker);
    }
    (void)!::write(2, e.what(), std::strlen(e.what()));
    code = 2;
  }
  ::_exit(code);
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal gives 128 plus its number, which keeps SIGKILL (137) apart from the small
  // exit codes the bodies choose for themselves.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Checks the file at rest after a kill: scrambled, read-only, every line a record written by
// a saver, and every reported record there (or a later save of its key).
void CheckAtRest(const std::map<long, long>& reported, long attempted) {
  if (!std::filesystem::exists(testing::kNative)) {
    ASSERT_TRUE(reported.empty()) << "records were reported but there is no file";
    return;
  }
  ASSERT_TRUE(ReadOnlyOnly());
  const std::string raw = RawBytes();
  ASSERT_FALSE(raw.starts_with("[results]")) << "plain text at rest";
  const std::string text = PlainText();
  ASSERT_TRUE(text.starts_with("[results]\r\n")) << "not the store's text";
  std::map<long, long> stored;
  // Skips the header checked above: 9 characters of "[results]" and 2 of line end.
  std::size_t pos = 11;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    const std::string line = text.substr(pos, end - pos);
    const std::size_t eq = line.find("=1;");
    ASSERT_NE(eq, std::string::npos) << line;
    const long key = std::stol(line.substr(0, eq));
    const long seq = std::stol(line.substr(eq + 3));
    // Ties the key to its entry, so a line pieced together from two saves is caught: 3=1;100
    // passes because 100 % 97 is 3.
    ASSERT_EQ(seq % kKeys, key) << line;
    // The bound is exclusive: a number at or above it was never handed to a saver.
    ASSERT_LT(seq, attempted) << line;
    ASSERT_TRUE(stored.emplace(key, seq).second) << "duplicate " << line;
    pos = end + 2;
  }
  for (const auto& [key, seq] : reported) {
    ASSERT_TRUE(stored.count(key)) << "record " << key << " lost";
    ASSERT_GE(stored[key], seq) << "record " << key << " went back";
  }
  // A temporary file a kill left behind is scrambled too.
  for (const auto& entry : std::filesystem::directory_iterator("data")) {
    if (entry.path().filename() == "res.cfg") continue;
    ASSERT_FALSE(testing::TempDir::Read(entry.path()).starts_with("[results]"))
        << "plain text in " << entry.path();
  }
}

TEST(CrashSafety, KilledSaverLosesNothingReported) {
  const int kills = EnvInt("VELMORA_CRASH_KILLS", 300);
  testing::TempDir dir;
  std::filesystem::create_directory("data");

  // Kill moments spread over a few save cycles of this machine.
  const auto t0 = std::chrono::steady_clock::now();
  // Saving once in the parent times a full cycle and also puts record 0 at rest, so from the first
  // round on a missing file counts as a loss.
  SaveResult(Record(0), kPath, kKey);
  const auto cycle =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  std::map<long, long> reported{{0, 0}};
  long next = 1;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> delay(0, std::max<long>(200, 4 * cycle));
  int emptyRounds = 0;

  for (int round = 0; round < kills; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const long first = next;
    const pid_t pid = Spawn(
        [&] {
          ::close(fds[0]);
          // A number goes into the pipe only after SaveResult has returned, so each number the
          // parent reads is a promise that the record survives the kill.
          for (long seq = first;; ++seq) {
            SaveResult(Record(seq), kPath, kKey);
            if (::write(fds[1], &seq, sizeof seq) != sizeof seq) ::_exit(3);
          }
        },
        fds[1]);
    ::close(fds[1]);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(pid, SIGKILL);
    const int code = Wait(pid);
    long seq = 0;
    long last = first - 1;
    // What the child wrote before it died stays readable. The loop ends at end of file, which
    // comes only because the parent closed its own write end and the child is gone.
    while (::read(fds[0], &seq, sizeof seq) == sizeof seq) {
      ASSERT_GE(seq, 0) << "the saver failed";
      reported[seq % kKeys] = seq;
      last = seq;
    }
    ::close(fds[0]);
    // Any other code means that the saver ended by itself, by an error (2) or a failed report (3),
    // and the round tested no kill.
    ASSERT_EQ(code, 128 + SIGKILL);
    // The save after the last reported one may have finished unreported: allow for it.
    CheckAtRest(reported, last + 2);
    // A failed ASSERT in CheckAtRest returns from that function only, so the loop has to stop
    // here.
    if (::testing::Test::HasFatalFailure()) return;
    // The save that may have finished unreported is repeated under the same number, which stores
    // the same record again. With nothing reported, last is first - 1 and the next round starts at
    // first again.
    next = last + 1;
    emptyRounds += last < first ? 1 : 0;
  }
  const auto files = std::distance(std::filesystem::directory_iterator("data"), {});
  std::cout << kills << " kills, " << next << " saves; " << emptyRounds
            << " kills came before the saver reported one; " << files - 1
            << " temporary files left by kills\n";
}

TEST(Concurrency, TwoSaversLoseNoRecord) {
  testing::TempDir dir;
  std::filesystem::create_directory("data");
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  constexpr int kEach = 150;
  std::vector<pid_t> savers;
  // The two ranges, 0 to 149 and 1000 to 1149, share no key, so neither saver may replace a record
  // of the other.
  for (int base : {0, 1000}) {
    savers.push_back(Spawn([&, base] {
      ::close(gate[1]);
      // Nothing is ever written to the gate: the read returns at end of file, once every write end
      // is closed. Each child closes its inherited copy first, or it would wait for itself.
      char go;
      (void)!::read(gate[0], &go, 1);  // both start together
      for (int i = 0; i < kEach; ++i)
        SaveResult(std::to_string(base + i) + ";1;" + std::to_string(i), kPath, kKey);
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);  // the end of file lets both go
  for (pid_t pid : savers) EXPECT_EQ(Wait(pid), 0);

  const std::string reply = ReadResults(kPath, kKey);
  for (int base : {0, 1000}) {
    for (int i = 0; i < kEach; ++i) {
      const std::string item = std::to_string(base + i) + "^1-" + std::to_string(i) + ";";
      EXPECT_NE(reply.find(item), std::string::npos) << item;
    }
  }
  Profile ini(PlainText());
  // Counts the names in the file itself, where 2 savers with 150 records each must leave 300.
  EXPECT_EQ(ini.ReadSection("results").size(), 2u * kEach);
}

class Faults : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(Faults, RandomBytesNeverCrashAndAreKept) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 600, '\0');
    for (auto& b : bytes)
      b = static_cast<char>(random() % 8 == 0 ? "\r\n[]=;^"[random() % 7] : random());
    testing::PlantBytes(bytes);
    try {
      ReadResults(kPath, kKey);
    } catch (const EConvertError&) {
      // a listed key that is not a number is the listing's own error
    }
    // Stands outside the try because a size is returned as text and needs no number conversion, so
    // an exception here fails the test.
    ReadFormSize("width", kPath, kKey);
    ASSERT_EQ(RawBytes(), bytes);
    ASSERT_TRUE(ReadOnlyOnly());
    SaveResult("77;1;z", kPath, kKey);
    const std::string after = RawBytes();
    // The old bytes need not stay in front when their decoded text already has names under
    // results: the new line may then go in before the bytes that follow that section.
    ASSERT_TRUE(after.starts_with(bytes) ||
                Profile(testing::Xor(bytes)).ReadSection("results").size())
        << "the foreign bytes were not kept";
    ASSERT_EQ(Profile(PlainText()).ReadString("results", "77", "nil"), "1;z");
    ASSERT_TRUE(ReadOnlyOnly());
  }
}

TEST_F(Faults, TruncatedFileReadsWhatIsLeftAndTakesNewRecords) {
  const std::string whole = "[formSize]\r\nwidth=976\r\nhieght=768\r\n[results]\r\n3=2;5^a;7^b\r\n";
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    const std::string text = whole.substr(0, n);
    testing::Plant(text);
    const std::string reply = ReadResults(kPath, kKey);
    // The replies follow the cut: "3=" lists nothing, "3=2" gives two empty heads, "3=2;5" fills
    // the first and "3=2;5^a;7" the second.
    ASSERT_TRUE(reply == "" || reply == "3^1-;3^2-;" || reply == "3^1-5;3^2-;" ||
                reply == "3^1-5;3^2-7;")
        << n << ": " << reply;
    ASSERT_EQ(PlainText(), text);
    SaveResult("4;1;9", kPath, kKey);
    // Everything that was there stays, in its order; one line is added.
    std::string plain = PlainText();
    const std::size_t added = plain.find("4=1;9\r\n");
    ASSERT_NE(added, std::string::npos) << n;
    plain.erase(added, 7);
    const bool hadSection = text.find("[results]") != std::string::npos;
    const std::string section = hadSection ? "" : "[results]\r\n";
    // Apart from the new record, two additions are accepted: a line end, needed when the cut fell
    // inside a line, and the section header when the text had none.
    ASSERT_TRUE(plain == text + section || plain == text + "\r\n" + section) << n;
    ASSERT_NE(ReadResults(kPath, kKey).find("4^1-9;"), std::string::npos) << n;
    ASSERT_TRUE(ReadOnlyOnly());
  }
}

// As an unprivileged user where the test runs as root, who would be let through.
class Unprivileged : public Faults {
 protected:
  // The child looks up data relative to this folder and needs search permission on it once it is
  // no longer root.
  void SetUp() override {
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    std::filesystem::create_directory("data");
    testing::Plant("[results]\r\n1=1;a\r\n");
    before_ = RawBytes();
  }
  // Makes the user the owner, so that a refusal comes from the permission bits and not from
  // foreign ownership. Without root the files already belong to the user running the test.
  void ChownToUser() {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chown("data", kNobody, kNobody), 0);
    ASSERT_EQ(::chown("data/res.cfg", kNobody, kNobody), 0);
  }
  // Runs body as the unprivileged user; its exit code.
  template <class Body>
  int AsUser(Body body) {
    return Wait(Spawn([&] {
      // The group goes first, because after setuid the process may no longer change it. Exit code
      // 9 tells a failed switch from a failed check.
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(9);
      body();
    }));
  }
  static constexpr uid_t kNobody = 65534;
  std::string before_;
};

TEST_F(Unprivileged, ReadOnlyFolderRefusesWritesAndKeepsTheFile) {
  ChownToUser();
  std::filesystem::permissions("data", std::filesystem::perms(0555));
  // Test assertions made in a child would not reach the parent, so each check has its own exit
  // code and 0 means that all passed.
  const int code = AsUser([] {
    if (ReadResults(kPath, kKey) != "1^1-a;") ::_exit(4);
    if (ReadFormSize("width", kPath, kKey) != "nil") ::_exit(5);
    try {
      SaveResult("2;1;b", kPath, kKey);
      ::_exit(6);
    } catch (const EIniFileException& e) {
      if (std::string(e.what()) != "Unable to write to data\\res.cfg") ::_exit(7);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RawBytes(), before_);
  EXPECT_TRUE(ReadOnlyOnly());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1);
}

TEST_F(Unprivileged, UnreadableFileIsAccessDenied) {
  std::filesystem::permissions("data/res.cfg", std::filesystem::perms::none);
  const int code = AsUser([] {
    // The unary plus turns both lambdas into plain function pointers, giving the list one element
    // type.
    for (auto op : {+[] { ReadResults(kPath, kKey); }, +[] { SaveResult("2;1;b", kPath, kKey); }}) {
      try {
        op();
        ::_exit(4);
      } catch (const EInOutError& e) {
        if (std::string(e.what()) != "File access denied") ::_exit(5);
      }
    }
  });
  EXPECT_EQ(code, 0);
  // Without root, RawBytes could not open the file until read permission is back.
  std::filesystem::permissions("data/res.cfg", std::filesystem::perms(0444));
  EXPECT_EQ(RawBytes(), before_);
}

}  // namespace
}  // namespace velmora
