// Applies one named transformation of the library to a file, in place.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/tool_text.h"
#include "transform/file_access.h"
#include "transform/file_transformer.h"

namespace {

// Takes three positional arguments, converts them to the 8-bit text the library works in, and runs
// one load, transform and save over the same file. BusinessLogic holds the bytes between the
// steps, and main writes its container back itself so that a failed save reaches the exit status.
constexpr const char* kHelp =
    "Usage: velmora-transform [--key-hex] NAME KEY FILE\n"
    "\n"
    "Loads FILE, applies the transformation NAME driven by KEY to its bytes and writes\n"
    "them back over FILE.\n"
    "\n"
    "NAME is one of (exactly, letter case included):\n"
    "  Xoring   XOR with KEY repeated from the first byte on (its own inverse)\n"
    "  Sdvig    keyword substitution of the lower-case Cyrillic letters (Windows-1251\n"
    "           bytes 224..255); KEY must consist of such letters only\n"
    "  Matrix   block transposition with filler; KEY has three characters, the first\n"
    "           and the third the digits of the rows and columns (\"2x3\")\n"
    "Any other NAME leaves the bytes as they were.\n"
    "\n"
    "KEY is taken as UTF-8 and converted to Windows-1251 (\"\xd0\xb2\xd0\xb3\xd0\xb4\" gives the "
    "bytes\n"
    "226 227 228). With --key-hex, KEY is the hexadecimal digits of its bytes (\"e2e3e4\").\n"
    "\n"
    "Exit status: 0 when the transformation was applied, 1 when it was not (unknown name,\n"
    "refused key), 2 on an error, whose message goes to standard error; FILE is left\n"
    "unchanged when the error came before the save.\n";

// Returns the error status so that main can report and leave in one statement.
int Usage(const std::string& problem) {
  velmora::WriteText(stderr,
                     "velmora-transform: " + problem + "\nTry 'velmora-transform --help'.\n");
  return 2;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit, which DecodeHex tests before
// combining.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends one byte per pair of digits: "e2" gives 14 * 16 + 2 = 226. An odd length is refused
// before anything is appended, but a bad digit later leaves the earlier bytes in out, so use out
// only on true. Empty text succeeds and adds nothing.
bool DecodeHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool keyHex = false;
  std::vector<std::string> args;
  for (const std::string& arg : velmora::ToolArguments(argc, argv)) {
    if (arg == "--help" || arg == "-h") {
      velmora::WriteText(stdout, kHelp);
      return 0;
    }
    // The flag counts at any position; other words, even with leading dashes, stay positional and
    // are caught only by the count below.
    if (arg == "--key-hex")
      keyHex = true;
    else
      args.push_back(arg);
  }
  if (args.size() != 3) return Usage("expected NAME KEY FILE");
  const std::string name = velmora::Utf8ToAnsi(args[0]);
  std::string key;
  if (keyHex) {
    if (!DecodeHex(args[1], key)) return Usage("KEY is not a string of hexadecimal byte values");
  } else {
    key = velmora::Utf8ToAnsi(args[1]);
  }
  const std::string file = velmora::Utf8ToAnsi(args[2]);
  try {
    velmora::BusinessLogic logic(file);
    // The key comes before the name here, the reverse of the command line; both are strings, so a
    // swap would still compile. A false result does not skip the save below: status 1 is returned
    // only once the file has been written.
    const bool applied = logic.Transform(key, name);
    // The transformer keeps a failed write to itself; the tool must not report it as done.
    if (!velmora::FileAccess().SaveToFile(file, logic.Container())) {
      velmora::WriteText(stderr, velmora::AnsiToUtf8("Unable to write to " + file) + "\n");
      return 2;
    }
    return applied ? 0 : 1;
  } catch (const std::exception& e) {
    velmora::WriteText(stderr, velmora::AnsiToUtf8(e.what()) + "\n");
    return 2;
  }
}
