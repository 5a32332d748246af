#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <velmora/store_key.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using velmora::testing::RunCommand;
using velmora::testing::TempDir;

const std::string kBuiltInKey = BuiltInStoreKey();

std::string Xor(std::string text, const std::string& key) {
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(text[i] ^ key[i % key.size()]);
  return text;
}

// Standard output only, or standard error only.
testing::Outcome Out(const std::string& args) {
  return RunCommand(std::string(VELMORA_CFG_EXE) + " " + args + " 2>/dev/null");
}
testing::Outcome Err(const std::string& args, const std::string& prefix = "") {
  return RunCommand(prefix + VELMORA_CFG_EXE + " " + args + " 2>&1 >/dev/null");
}

class CfgTool : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(CfgTool, HelpNamesEveryCommand) {
  const auto help = Out("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"show", "--raw", "results", "export", "read-size", "write-size",
                           "save-result", "--file", "--key", "UTF-8", "Windows-1251"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(CfgTool, StoreOperationsRoundTrip) {
  std::filesystem::create_directory("data");
  EXPECT_EQ(Out("read-size").out, "nil nil\n");
  EXPECT_EQ(Out("results").out, "result_str=\n");
  EXPECT_EQ(Out("write-size 976 768").status, 0);
  EXPECT_EQ(Out("read-size").out, "976 768\n");
  EXPECT_EQ(Out("read-size hieght").out, "768\n");
  // "3;2;ответ^подробно;7^b,\"x\"" in UTF-8.
  EXPECT_EQ(
      Out("save-result '3;2;\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82^\xD0\xBF\xD0\xBE;7^b,\"x\"'")
          .status,
      0);
  EXPECT_EQ(Out("save-result '12;1;40'").status, 0);
  EXPECT_EQ(Out("results").out,
            "result_str=3^1-\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82;3^2-7;12^1-40;\n");
  EXPECT_EQ(
      Out("export").out,
      "record,entry,head,rest\r\n3,1,\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82,\xD0\xBF\xD0\xBE\r\n"
      "3,2,7,\"b,\"\"x\"\"\"\r\n12,1,40,\r\n");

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
  EXPECT_EQ(Out("--file 'other\\s.cfg' --key abc save-result '1;1;x'").status, 0);
  EXPECT_EQ(Xor(TempDir::Read("Other/s.cfg"), "abc"), "[results]\r\n1=1;x\r\n");
  EXPECT_EQ(Out("--file other/s.cfg --key abc results").out, "result_str=1^1-x;\n");
  EXPECT_EQ(Out("--file other/s.cfg results").out, "result_str=\n");  // the built-in key
  EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(CfgTool, ErrorsExitTwoWithTheMessage) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case noFolder[] = {
      {"write-size 1 2", "Unable to write to data\\res.cfg\n"},
      {"save-result '1;1;a'", "Unable to write to data\\res.cfg\n"},
      {"show", "There is no settings file data\\res.cfg\n"},
  };
  for (const auto& c : noFolder) {
    const auto outcome = Err(c.args);
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_EQ(outcome.out, c.message) << c.args;
  }
  std::filesystem::create_directory("data");
  const Case refused[] = {
      {"save-result '03;1;5'", "'03' is not a record number in plain decimal form\n"},
      {"save-result 'x;1;5'", "'x' is not a valid integer value\n"},
      {"save-result \"$(printf '1;1;a\\r\\n[formSize]')\"",
       "A result record must not hold a line break or a NUL character\n"},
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
  EXPECT_FALSE(files::FileExists("data\\res.cfg"));
}

TEST_F(CfgTool, KeyNeverAppearsInOutput) {
  std::filesystem::create_directory("data");
  std::string all;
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
    ASSERT_EQ(::chown("data", 65534, 65534), 0);
    ASSERT_EQ(::chown("data/res.cfg", 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::filesystem::permissions("data", std::filesystem::perms(0555));
  const auto outcome = Err("save-result '2;1;b'", prefix);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "Unable to write to data\\res.cfg\n");
  const auto listing = RunCommand(prefix + VELMORA_CFG_EXE + " results 2>&1");
  EXPECT_EQ(listing.out, "result_str=1^1-a;\n");
  EXPECT_EQ(TempDir::Read("data/res.cfg"), before);
  EXPECT_TRUE(files::IsReadOnly("data\\res.cfg"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1);
}

}  // namespace
}  // namespace velmora
