// velmora-cfg: the settings file of a course folder, for teachers and course maintainers.
#include <velmora/store_key.h>

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must be defined by the build"
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ini/profile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tool_text.h"
#include "platform/utf8_path.h"
#include "store/settings_location.h"
#include "store/write_files.h"
#include "tools/class_report.h"

namespace {

const char kHelp[] =
    "Usage: velmora-cfg [--file PATH]... [--key KEY] COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads and writes the scrambled settings file of a course: data/res.cfg of the current\n"
    "folder, or PATH (a settings file, or a course folder). Where the course cannot be written\n"
    "(a CD, a read-only share), the launcher keeps the pupil's results in a copy of their own,\n"
    "$XDG_DATA_HOME/velmora/courses/NAME-HASH/data/res.cfg; for such a course that copy is\n"
    "the file read and written. The file is unscrambled with the key the launcher was built\n"
    "with, or KEY.\n"
    "\n"
    "Commands:\n"
    "  show [--raw]        the unscrambled settings text, as UTF-8 (--raw: its bytes as stored,\n"
    "                      in Windows-1251)\n"
    "  results             the reply the movie's list command receives: result_str=...\n"
    "  export [--excel] [PATH...]\n"
    "                      every entry of every result record as CSV (UTF-8) with a header:\n"
    "                      file, record, item, answer, details; file is the settings file\n"
    "                      the row comes from, item the entry's number in its record, answer\n"
    "                      what the entry holds before its first \"^\", details the rest.\n"
    "                      Each PATH (or --file PATH) is a settings file or a folder\n"
    "                      searched, with its subfolders, for data/res.cfg, as when a\n"
    "                      classroom's course folders are copied into one folder; a course\n"
    "                      that cannot be written gives the pupil's copy. The pupil's copies\n"
    "                      of every course: export ~/.local/share/velmora/courses\n"
    "                      --excel: with a byte-order mark and \";\" between the fields, as a\n"
    "                      spreadsheet opens it directly; a text that would start a formula\n"
    "                      there starts with \"'\"\n"
    "  report [--lang en|ru] [-o FILE] [PATH...]\n"
    "                      one HTML page of the results of PATHs gathered as export gathers\n"
    "                      them, a pupil for each course folder: who did which lesson, each\n"
    "                      pupil's answers, a chart per question of how many pupils gave each\n"
    "                      answer. In the language of the system (English or Russian), or as\n"
    "                      --lang says; to standard output, or to FILE\n"
    "  read-size [NAME]    the saved window width and height (\"nil\" when not saved), or the\n"
    "                      entry NAME of section formSize\n"
    "  write-size W H      saves the window width and height\n"
    "  save-result TEXT    saves one result record, \"number;count;entry;...\"\n"
    "\n"
    "Arguments are taken as UTF-8 and stored as Windows-1251; output is UTF-8. Every command\n"
    "is one access cycle of the launcher's own: the file stays scrambled and read-only.\n"
    "Only export takes more than one file. A file that does not read as settings text under\n"
    "the key (a wrong --key, or not a settings file) is an error.\n"
    "Every command refuses such a file.\n"
    "Exit status: 0 on success; 2 on an error, whose message goes to standard error.\n"
    "  --help              this text\n"
    "  --version           the version\n";

// An error of the tool's own, its text UTF-8 (the store's are Windows-1251).
class ToolError : public std::exception {
 public:
  explicit ToolError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

using velmora::Utf8;

// The standard library's path for a system path (Windows-1251).
std::filesystem::path LibraryPath(const std::string& path) {
  return velmora::PathOf(velmora::files::NativePathUtf8(path));
}

// The settings file the launcher uses for the course folder (its own, or the pupil's copy).
velmora::SettingsPlace CourseSettings(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // As the launcher names it: the folder it entered, links resolved.
  const fs::path native = LibraryPath(folder.empty() ? "." : folder);
  fs::path absolute = fs::weakly_canonical(native, error);
  if (error) absolute = fs::absolute(native, error).lexically_normal();
  std::string shown = Utf8(absolute.u8string());
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return velmora::FindSettings(folder, velmora::Utf8ToAnsi(shown),
                               velmora::files::UserDataFolder());
}

void Out(const std::string& text) {
  velmora::WriteText(stdout, text);
}

// How export writes its rows: plain CSV, or what a spreadsheet opens directly, whatever its
// locale's list separator (";" where the decimal separator is ",", as in a Russian locale).
struct CsvStyle {
  bool excel = false;
  // CsvField must quote for the same character that Export puts between the fields, so both ask
  // here.
  char separator() const { return excel ? ';' : ','; }
};

// A text that a spreadsheet would take for a formula; numbers such as "-5" stay numbers.
bool StartsFormula(const std::string& text) {
  // The first character decides: a text beginning with anything outside this set, or an empty one,
  // is left alone.
  if (text.empty() || std::string("=+-@\t\r").find(text[0]) == std::string::npos) return false;
  if (text[0] == '-' || text[0] == '+') {
    const std::string digits = text.substr(1);
    // What follows the sign must start with a digit and hold only digits, points and commas. So
    // "-5" and "+1,5" pass as numbers, while "-", "-.5" and "-5+A1" count as formulas.
    const bool number = !digits.empty() &&
                        digits.find_first_not_of("0123456789.,") == std::string::npos &&
                        std::isdigit(static_cast<unsigned char>(digits[0]));
    return !number;
  }
  return true;
}

// Adds the apostrophe first and quotes second, so the guard ends up inside the quotes: with the
// excel style, =A1;2 becomes "'=A1;2".
std::string CsvField(std::string text, const CsvStyle& style) {
  if (style.excel && StartsFormula(text)) {
    std::string guarded(1, '\'');  // built so: GCC 12 warns wrongly on insert at -O3
    text = std::move(guarded += text);
  }
  // The separator belongs to the style, so a semicolon forces quotes under --excel and a comma
  // does not; in plain CSV it is the other way round.
  const std::string special = std::string("\"\r\n") + style.separator();
  if (text.find_first_of(special) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// One settings file to export, with the name its rows carry.
struct Source {
  std::string path;   // as the store takes it (Windows-1251)
  std::string label;  // as the user named it (UTF-8)
};

bool SameNameIgnoringCase(const std::filesystem::path& name, const char* wanted) {
  const std::u16string a = velmora::Utf8ToWide(Utf8(name.u8string()));
  const std::u16string b = velmora::Utf8ToWide(wanted);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// A settings file as it is, or every data/res.cfg below a folder (in any letter case, as
// copied from Windows), in the order of their paths.
std::vector<Source> SourcesOf(const std::string& given) {
  const std::string path = velmora::Utf8ToAnsi(given);
  if (!velmora::files::FolderExists(path)) return {{path, given}};
  const std::filesystem::path root = LibraryPath(path);
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& p = it->path();
    if (SameNameIgnoringCase(p.filename(), "res.cfg") &&
        SameNameIgnoringCase(p.parent_path().filename(), "data") && it->is_regular_file()) {
      found.push_back(p);
    }
  }
  if (error) throw ToolError("Cannot search " + given + ": " + error.message());
  if (found.empty())
    throw ToolError("There is no " + velmora::files::DisplayPath("data\\res.cfg") + " in " + given);
  std::sort(found.begin(), found.end());
  std::vector<Source> sources;
  std::string prefix = given;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  for (const auto& p : found) {
    // A course that cannot be written has the pupil's results in the pupil's copy.
    const velmora::SettingsPlace kept =
        CourseSettings(velmora::Utf8ToAnsi(Utf8(p.parent_path().parent_path().u8string())));
    if (kept.pupilCopy)
      sources.push_back({kept.path, velmora::files::DisplayPath(kept.path)});
    else
      sources.push_back({velmora::Utf8ToAnsi(Utf8(p.u8string())),
                         prefix + Utf8(p.lexically_relative(root).generic_u8string())});
  }
  return sources;
}

// Whether text reads as settings text: sections, then name=value lines, names and sections in
// printable text; a value may hold anything but a line break. Text unscrambled with another key
// has its line breaks and brackets turned into other bytes, and control characters all through.
bool ReadsAsSettings(const std::string& text) {
  // The cast matters: where char is signed, Cyrillic bytes from 128 up are negative and would
  // count as control characters.
  auto printable = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
  };
  // Stays true once a section has been seen; a name=value line ahead of the first header makes the
  // text fail.
  bool inSection = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line break runs to the end of the text; start then goes one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    // Blank lines and lines starting with ";" are accepted anywhere, whatever bytes follow the
    // semicolon.
    if (first == std::string_view::npos || line[first] == ';') continue;
    if (line[first] == '[') {
      if (line.find(']') == std::string_view::npos || !printable(line)) return false;
      inSection = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    // Checks the part before the first "=" and leaves the value alone, as it may hold any bytes.
    if (!inSection || equals == std::string_view::npos || !printable(line.substr(0, equals)))
      return false;
  }
  // A text with no lines, or with nothing but blank ones and comments, also arrives here and
  // counts as settings.
  return true;
}

// The unscrambled text of the settings file at path, named so in messages; an error when it is
// missing, cannot be read, or does not read as settings text.
std::string SettingsTextOf(const std::string& path, const std::string& key,
                           const std::string& shown) {
  if (!velmora::files::FileExists(path)) throw ToolError("There is no settings file " + shown);
  std::string text;
  try {
    text = velmora::ReadSettingsText(path, key);
  } catch (const velmora::Error& e) {
    throw ToolError("Cannot read " + shown + ": " + velmora::AnsiToUtf8(e.what()));
  }
  if (!ReadsAsSettings(text)) {
    throw ToolError(shown +
                    " does not read as settings text under the key: a wrong --key, or not a "
                    "settings file");
  }
  return text;
}

// Refuses a file that is there and is no settings file under the key, before anything reads or
// writes it: a write would scramble someone else's file.
void CheckSettings(const std::string& path, const std::string& key) {
  if (velmora::files::FileExists(path))
    SettingsTextOf(path, key, velmora::files::DisplayPath(path));
}

// The result entries of one settings file that must read as one.
std::vector<velmora::ResultEntry> ReadEntries(const Source& source, const std::string& key) {
  return velmora::ResultEntries(velmora::Profile(SettingsTextOf(source.path, key, source.label)));
}

// A pupil is named after the course folder the settings file lies in, below the folder given.
std::string PupilName(const std::string& label, const std::string& given) {
  constexpr std::string_view kTail = "data/res.cfg";
  std::string name = label;
  if (name != given && name.starts_with(given)) {
    name.erase(0, given.size());
    while (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  }
  for (auto& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.size() >= kTail.size() &&
      SameNameIgnoringCase(name.substr(name.size() - kTail.size()), kTail.data())) {
    name.resize(name.size() - kTail.size());
    while (!name.empty() && name.back() == '/') name.pop_back();
  }
  return name.empty() ? "." : name;
}

std::string Export(const std::vector<Source>& sources, const std::string& key,
                   const CsvStyle& style) {
  // Every file is read before anything is written, so that an error leaves no partial table.
  const char sep = style.separator();
  std::string csv = style.excel ? "\xEF\xBB\xBF" : "";
  csv += std::string("file") + sep + "record" + sep + "item" + sep + "answer" + sep + "details\r\n";
  for (const Source& source : sources) {
    const std::string label = CsvField(source.label, style);
    for (const auto& e : ReadEntries(source, key)) {
      csv += label + sep + std::to_string(e.record) + sep + std::to_string(e.number) + sep +
             CsvField(velmora::AnsiToUtf8(e.head), style) + sep +
             CsvField(velmora::AnsiToUtf8(e.rest), style) + "\r\n";
    }
  }
  return csv;
}

// The command at args[0] is included in both limits, so 1 and 2 allow one optional operand. Run
// makes sure that args is not empty before calling this.
void Expect(const std::vector<std::string>& args, std::size_t least, std::size_t most) {
  if (args.size() < least || args.size() > most)
    throw UsageError("wrong number of arguments for " + args[0] + " (see velmora-cfg --help)");
}

int Run(const std::vector<std::string>& argv) {
  std::vector<std::string> paths;  // as given, UTF-8
  std::string key = velmora::BuiltInStoreKey();
  std::vector<std::string> args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--help" || a == "-h") {
      Out(kHelp);
      return 0;
    }
    if (a == "--version") {
      Out("velmora-cfg " VELMORA_VERSION "\n");
      return 0;
    }
    if (a == "--file" || a == "--key") {
      if (i + 1 == argv.size()) throw UsageError(a + " needs a value");
      if (a == "--file")
        paths.push_back(argv[++i]);
      else
        key = velmora::Utf8ToAnsi(argv[++i]);
    } else if (a.starts_with("--") && a != "--raw" && a != "--excel" && a != "--lang") {
      throw UsageError("unknown option " + a + " (see velmora-cfg --help)");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) throw UsageError("no command given (see velmora-cfg --help)");
  if (key.empty()) throw UsageError("the key must not be empty");
  const std::string& command = args[0];
  if (command == "export") {
    CsvStyle style;
    std::vector<Source> sources;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--excel")
        style.excel = true;
      else
        paths.push_back(args[i]);
    }
    if (paths.empty()) {
      const std::string path = CourseSettings("").path;
      sources.push_back({path, velmora::files::DisplayPath(path)});
    }
    for (const std::string& given : paths) {
      for (Source& source : SourcesOf(given)) sources.push_back(std::move(source));
    }
    Out(Export(sources, key, style));
    return 0;
  }
  if (command == "report") {
    std::string output;
    velmora::ReportLanguage language = velmora::UserReportLanguage();
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-o" || args[i] == "--lang") {
        if (i + 1 == args.size()) throw UsageError(args[i] + " needs a value");
        const std::string& value = args[++i];
        if (args[i - 1] == "-o") {
          output = value;
        } else if (value == "en" || value == "ru") {
          language =
              value == "ru" ? velmora::ReportLanguage::kRussian : velmora::ReportLanguage::kEnglish;
        } else {
          throw UsageError("--lang takes en or ru");
        }
      } else {
        paths.push_back(args[i]);
      }
    }
    if (paths.empty()) paths.push_back(velmora::AnsiToUtf8(CourseSettings("").path));
    // Every file is read before the page is written, so that an error leaves no partial page.
    std::vector<velmora::PupilResults> pupils;
    for (const std::string& given : paths) {
      for (const Source& source : SourcesOf(given))
        pupils.push_back({PupilName(source.label, given), ReadEntries(source, key)});
    }
    const std::string html = velmora::ClassReportHtml(pupils, language);
    if (output.empty() || output == "-")
      Out(html);
    else
      velmora::files::ReplaceAtomically(
          velmora::Utf8ToAnsi(output),
          {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
    return 0;
  }
  if (paths.size() > 1)
    throw UsageError("only export takes more than one --file (see velmora-cfg --help)");
  // A course folder stands for the settings file the launcher uses there.
  const std::string path = paths.empty() ? CourseSettings("").path
                           : velmora::files::FolderExists(velmora::Utf8ToAnsi(paths[0]))
                               ? CourseSettings(velmora::Utf8ToAnsi(paths[0])).path
                               : velmora::Utf8ToAnsi(paths[0]);
  const std::string shown = velmora::files::DisplayPath(path);

  auto writing = [&](const auto& write) {
    try {
      write();
    } catch (const velmora::EIniFileException&) {
      throw ToolError("Unable to write to " + shown);
    }
  };
  if (command == "show") {
    Expect(args, 1, 2);
    if (args.size() == 2 && args[1] != "--raw") throw UsageError("unknown option " + args[1]);
    const std::string text = SettingsTextOf(path, key, shown);
    Out(args.size() == 2 ? text : velmora::AnsiToUtf8(text));
  } else if (command == "results") {
    Expect(args, 1, 1);
    CheckSettings(path, key);
    Out(velmora::AnsiToUtf8("result_str=" + velmora::ReadResults(path, key)) + "\n");
  } else if (command == "read-size") {
    Expect(args, 1, 2);
    CheckSettings(path, key);
    if (args.size() == 2) {
      Out(velmora::AnsiToUtf8(velmora::ReadFormSize(velmora::Utf8ToAnsi(args[1]), path, key)) +
          "\n");
    } else {
      const std::string width = velmora::ReadFormSize(velmora::kWidthEntry, path, key);
      const std::string height = velmora::ReadFormSize(velmora::kHeightEntry, path, key);
      Out(velmora::AnsiToUtf8(width + " " + height) + "\n");
    }
  } else if (command == "write-size") {
    Expect(args, 3, 3);
    CheckSettings(path, key);
    writing([&] {
      velmora::WriteFormSize(velmora::Utf8ToAnsi(args[1]), velmora::Utf8ToAnsi(args[2]), path, key);
    });
  } else if (command == "save-result") {
    Expect(args, 2, 2);
    CheckSettings(path, key);
    writing([&] { velmora::SaveResult(velmora::Utf8ToAnsi(args[1]), path, key); });
  } else {
    throw UsageError("unknown command " + command + " (see velmora-cfg --help)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(velmora::ToolArguments(argc, argv));
  } catch (const ToolError& e) {
    velmora::WriteText(stderr, std::string("velmora-cfg: ") + e.what() + "\n");
  } catch (const std::exception& e) {
    // The store's messages are 8-bit text.
    velmora::WriteText(stderr, "velmora-cfg: " + velmora::AnsiToUtf8(e.what()) + "\n");
  }
  return 2;
}
