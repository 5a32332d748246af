// velmora-cfg: the settings file of a course folder, for teachers and course maintainers.
#include <velmora/store_key.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ini/profile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/writeFiles.h"

namespace {

const char kHelp[] =
    "Usage: velmora-cfg [--file PATH] [--key KEY] COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads and writes the scrambled settings file of a course: data\\res.cfg of the current\n"
    "folder, or PATH. The file is unscrambled with the key the launcher was built with, or KEY.\n"
    "\n"
    "Commands:\n"
    "  show [--raw]        the unscrambled settings text, as UTF-8 (--raw: its bytes as stored,\n"
    "                      in Windows-1251)\n"
    "  results             the reply the movie's list command receives: result_str=...\n"
    "  export              every entry of every result record as CSV (UTF-8) with a header:\n"
    "                      record, entry, head, rest\n"
    "  read-size [NAME]    the saved window width and height (\"nil\" when not saved), or the\n"
    "                      entry NAME of section formSize\n"
    "  write-size W H      saves the window width and height\n"
    "  save-result TEXT    saves one result record, \"number;count;entry;...\"\n"
    "\n"
    "Arguments are taken as UTF-8 and stored as Windows-1251; output is UTF-8. Every command\n"
    "is one access cycle of the launcher's own: the file stays scrambled and read-only.\n"
    "Exit status: 0 on success; 2 on an error, whose message goes to standard error.\n"
    "  --help              this text\n";

// Separates mistakes on the command line from other errors, because main prints the two
// differently: these messages are built from UTF-8 arguments and go out as they are, while the
// rest are converted from Windows-1251 first.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Writes by length rather than up to a terminator, so a zero byte inside the text, possible with
// show --raw, does not cut the output short.
void Out(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Leaves plain text bare and quotes a field holding a comma, a quote or a line break, any of which
// would otherwise shift the columns or rows. Inner quotes are doubled: 5"x becomes "5""x".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Both limits count the command itself, which is args[0]: 3 and 3 for write-size mean the command
// with exactly W and H. The list must not be empty, which Run has checked by then.
void Expect(const std::vector<std::string>& args, std::size_t least, std::size_t most) {
  if (args.size() < least || args.size() > most)
    throw UsageError("wrong number of arguments for " + args[0] + " (see velmora-cfg --help)");
}

// Sorts the whole command line into options and operands before running a command, so options may
// stand on either side of it and a wrong one stops the run before the settings file is touched.
// The result is the exit status; failures leave as exceptions.
int Run(const std::vector<std::string>& argv) {
  std::string path = "data\\res.cfg";
  std::string key = velmora::BuiltInStoreKey();
  std::vector<std::string> args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Ends the run as soon as it is reached, without looking at later arguments. Right after
    // --file or --key the word is taken as that option's value instead.
    if (a == "--help" || a == "-h") {
      Out(kHelp);
      return 0;
    }
    if (a == "--file" || a == "--key") {
      if (i + 1 == argv.size()) throw UsageError(a + " needs a value");
      (a == "--file" ? path : key) = velmora::Utf8ToAnsi(argv[++i]);
    } else if (a.starts_with("--") && a != "--raw") {
      throw UsageError("unknown option " + a + " (see velmora-cfg --help)");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) throw UsageError("no command given (see velmora-cfg --help)");
  if (key.empty()) throw UsageError("the key must not be empty");
  const std::string& command = args[0];

  // --raw came through the option check as an ordinary operand, so it is recognised here, as
  // args[1].
  if (command == "show") {
    Expect(args, 1, 2);
    if (args.size() == 2 && args[1] != "--raw") throw UsageError("unknown option " + args[1]);
    if (!velmora::files::FileExists(path))
      throw velmora::Error("There is no settings file " + path);
    const std::string text = velmora::ReadSettingsText(path, key);
    Out(args.size() == 2 ? text : velmora::AnsiToUtf8(text));
  } else if (command == "results") {
    Expect(args, 1, 1);
    Out(velmora::AnsiToUtf8("result_str=" + velmora::ReadResults(path, key)) + "\n");
  } else if (command == "export") {
    Expect(args, 1, 1);
    std::string csv = "record,entry,head,rest\r\n";
    // A missing file is no error for export: the table then has its header alone and the status is
    // 0, whereas show raises an error.
    if (velmora::files::FileExists(path)) {
      velmora::Profile ini(velmora::ReadSettingsText(path, key));
      for (const auto& e : velmora::ResultEntries(ini)) {
        // The two numbers hold nothing that needs quoting; the texts are converted to UTF-8 first
        // and quoted after.
        csv += std::to_string(e.record) + "," + std::to_string(e.number) + "," +
               CsvField(velmora::AnsiToUtf8(e.head)) + "," + CsvField(velmora::AnsiToUtf8(e.rest)) +
               "\r\n";
      }
    }
    Out(csv);
  } else if (command == "read-size") {
    Expect(args, 1, 2);
    if (args.size() == 2) {
      Out(velmora::AnsiToUtf8(velmora::ReadFormSize(velmora::Utf8ToAnsi(args[1]), path, key)) +
          "\n");
    } else {
      const std::string width = velmora::ReadFormSize("width", path, key);
      const std::string height = velmora::ReadFormSize("hieght", path, key);
      Out(velmora::AnsiToUtf8(width + " " + height) + "\n");
    }
  } else if (command == "write-size") {
    Expect(args, 3, 3);
    velmora::WriteFormSize(velmora::Utf8ToAnsi(args[1]), velmora::Utf8ToAnsi(args[2]), path, key);
  } else if (command == "save-result") {
    Expect(args, 2, 2);
    velmora::SaveResult(velmora::Utf8ToAnsi(args[1]), path, key);
  } else {
    throw UsageError("unknown command " + command + " (see velmora-cfg --help)");
  }
  return 0;
}

}  // namespace

// argv + 1 drops the program's name, so Run sees the arguments alone.
int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "velmora-cfg: " << e.what() << "\n";
  } catch (const std::exception& e) {
    // The store's messages are 8-bit text.
    std::cerr << velmora::AnsiToUtf8(e.what()) << "\n";
  }
  return 2;
}
