/*
 * Reads the Flash movies of a course folder without playing them and reports what may go wrong in
 * the player. CheckCourse queues start.swf and the folder's other movies; for each, ReadMovie
 * fills in the header facts and collects the calls in its code, Checker resolves the paths those
 * calls name, and Judge turns the facts into findings. Movies reached through a call join the
 * queue, so the work ends when no new one turns up. Content that cannot be parsed becomes a
 * finding, while a folder or file that cannot be opened ends the check with an Error. The two
 * report functions only format the finished CourseReport.
 */
#include "tools/course_check.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "platform/course_path.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf8_path.h"
#include "swf/swf_reader.h"

namespace velmora::check {
namespace fs = std::filesystem;
namespace {

// The commands the program serves, and whether it answers them (a reply reaches a movie only
// through the block the player adds to SWF 6 and later).
struct ServedCommand {
  const char* name;
  bool replies;
};
// CheckCourse compares these names exactly, letter case included, and copies replies into the
// command's expectsReply.
constexpr ServedCommand kServed[] = {
    {"set_screen_size", false}, {"get_screen_size", true}, {"check_player", true},
    {"app_exit", false},        {"get_uservars", true},    {"save_results", false},
};

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters stay
// whole.
std::string Lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One movie under one name, whatever the letter case where the file system ignores it.
std::string Identity(const std::string& path) {
#ifdef _WIN32
  // For comparing only: the reports show the path as it was found.
  return Lower(path);
#else
  return path;
#endif
}

bool IsSwfName(const fs::path& p) {
  return Lower(p.extension().string()) == ".swf";
}

// A URL's path as the player's scheme handler gets it: no query or fragment, percent-decoded.
std::string RequestPath(const std::string& url) {
  // Cut before decoding, so that an encoded %3F or %23 stays part of the name: "a%20b.swf?x=1"
  // gives "a b.swf".
  const std::string path = url.substr(0, url.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // An escape that is incomplete or not hexadecimal stays as it is, as in "100%.swf".
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, "A". The result is not decoded again, so "%2541" ends as
      // "%41".
      out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// "http:", "javascript:", "C:" and the like: a URL of its own, which the player does not take
// from the course.
bool HasScheme(const std::string& url) {
  // Only what stands before the first colon is tested: "sub/a:b.swf" has a slash there and so has
  // no scheme.
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
}

// Whether a real path lies below the real root: on its way there, not the root itself.
bool IsInside(const fs::path& root, const fs::path& p) {
  // Compares the paths as text, so both must be canonical already. With root /c, /c/a/x.swf gives
  // "a/x.swf" and is inside, /d/x.swf gives "../d/x.swf" and is not. An empty path, as a failed
  // canonical() returns, counts as outside.
  const fs::path relative = p.lexically_relative(root);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Holds the root that paths are resolved against. It must be canonical, since Resolve compares
// canonical paths with it.
class Checker {
 public:
  explicit Checker(const fs::path& root) : root_(root) {}

  // A path a movie names, resolved as the player resolves it: against the course folder.
  LoadedPath Resolve(swf::CallKind kind, const std::string& spelled) const {
    // Starts as kOutside, which the two early returns below rely on. The file stays empty unless a
    // file inside the course was found, so callers can test that alone.
    LoadedPath out{kind, spelled, PathStatus::kOutside, {}};
    if (HasScheme(spelled)) return out;
    // Decoded first, so that NormalCoursePath sees dots and slashes that were written as escapes.
    const auto normal = NormalCoursePath(RequestPath(spelled));
    if (!normal) return out;
    std::error_code ec;
    const fs::path exact = root_ / PathOf(*normal);
    fs::path found;
    // Tried first, to tell a name spelled as on disk from one in another case. Where the file
    // system ignores case, both pass here and count as kFound.
    if (fs::is_regular_file(exact, ec)) {
      found = exact;
      out.status = PathStatus::kFound;
    } else {
      // The files layer finds a name spelled in another letter case, as the player does.
      const fs::path native =
          PathOf(files::NativePathUtf8(Utf8ToAnsi(Utf8(root_.u8string()) + "/" + *normal)));
      // A folder, a device or nothing: no file for the player either way.
      if (!fs::is_regular_file(native, ec)) {
        out.status = PathStatus::kMissing;
        return out;
      }
      found = native;
      out.status = PathStatus::kOtherCase;
    }
    // A link that leads out of the course is refused as the player refuses it.
    const fs::path real = fs::canonical(found, ec);
    // The status already says found by now, so it has to be set back.
    if (ec || !IsInside(root_, real)) {
      out.status = PathStatus::kOutside;
      return out;
    }
    // Relative to the root with forward slashes, the same form CheckCourse gives the folder's own
    // movies, so that the two can be compared. For a link this is the name of its target.
    out.file = Utf8(real.lexically_relative(root_).generic_u8string());
    return out;
  }

 private:
  fs::path root_;
};

std::string Bytes(std::uint64_t n) {
  return std::to_string(n) + " bytes";
}

// Returns at most the given number of bytes, fewer when the file ends sooner. The buffer is made
// at full size first, so the caller must keep the number within reason.
std::vector<std::uint8_t> ReadFile(const fs::path& p, std::uint64_t most) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Error("cannot be opened");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(most));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(most));
  // Drops the unread tail; callers compare the size with what they asked for to notice a short
  // file.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Rounds down to whole MiB.
std::string MiB(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// Header, body and code of one movie, as far as they can be read.
void ReadMovie(const fs::path& file, MovieReport& m, swf::ActionScan& scan) {
  std::error_code ec;
  m.fileSize = fs::file_size(file, ec);
  std::vector<std::uint8_t> head = ReadFile(file, 8);
  if (head.size() < 8 || head[1] != 'W' || head[2] != 'S' ||
      (head[0] != 'F' && head[0] != 'C' && head[0] != 'Z')) {
    m.unreadable = "not a Flash movie";
    return;
  }
  m.version = head[3];
  m.compression = head[0] == 'F' ? "none" : head[0] == 'C' ? "zlib" : "LZMA";
  // The length of the whole movie when uncompressed, header included, lowest byte first: 10 27 00
  // 00 is 0x2710, or 10000. The cast keeps a high last byte from overflowing a signed int.
  const std::uint32_t declared =
      head[4] | head[5] << 8 | head[6] << 16 | static_cast<std::uint32_t>(head[7]) << 24;
  if (head[0] == 'Z') return;  // read no further: nothing here reads LZMA
  // The subtraction of 8 further down would wrap round for a smaller value.
  if (declared < 8) {
    m.unreadable = "its header gives a length below 8 bytes";
    return;
  }
  // Has to come before any buffer is sized by the declared length, which is merely a number in the
  // file and may claim up to 4 GiB.
  if (declared > swf::kMaxMovieSize) {
    m.overCap = true;
    return;
  }
  std::vector<std::uint8_t> movie;
  if (head[0] == 'F') {
    // Stops at the declared length, so bytes after it are ignored.
    movie = ReadFile(file, declared);
    if (movie.size() < declared)
      m.damage.push_back("the file ends " + Bytes(declared - movie.size()) +
                         " before its declared length of " + Bytes(declared));
  } else {
    // At least 8 bytes are asked for because subspan(8) needs that many.
    const auto packed = ReadFile(file, std::max<std::uint64_t>(m.fileSize, 8));
    // The 8 header bytes are not compressed, so they are left out here and added again in the
    // messages: 600 unpacked bytes of a declared 1000 read as "608 of 1000".
    auto body = swf::InflateUpTo(std::span(packed).subspan(8), declared - 8);
    if (body.damaged)
      m.damage.push_back("the compressed data cannot be read after " +
                         Bytes(body.bytes.size() + 8) + " of " + Bytes(declared));
    else if (body.bytes.size() + 8 < declared)
      m.damage.push_back("the compressed data ends after " + Bytes(body.bytes.size() + 8) + " of " +
                         Bytes(declared));
    // Puts the header back in front and marks it as uncompressed, so that both kinds take the same
    // way through the parser. A damaged movie goes on with the bytes that could be unpacked.
    movie.assign(head.begin(), head.end());
    movie[0] = 'F';
    movie.insert(movie.end(), body.bytes.begin(), body.bytes.end());
  }
  // Taken now because the vector is moved away in the next step, and the check of the tags' end
  // needs its size.
  const std::size_t have = movie.size();
  try {
    const auto parsed = swf::SwfMovie::Parse(std::move(movie));
    m.headerRead = true;
    // The left edge need not be 0, hence the difference. SWF has 20 twips to a pixel, so 0 to
    // 11000 is 550 pixels.
    m.widthPx = (parsed.Frame().xMax - parsed.Frame().xMin) / swf::kTwipsPerPixel;
    m.heightPx = (parsed.Frame().yMax - parsed.Frame().yMin) / swf::kTwipsPerPixel;
    // The rate is fixed point with 8 bits of fraction: 3072 gives 12, 3200 gives 12.5.
    m.frameRate = parsed.FrameRate() / 256.0;
    m.actionScript3 = parsed.IsAvm2();
    if (parsed.TagsEnd() < have)
      m.damage.push_back("a tag at byte " + std::to_string(parsed.TagsEnd()) +
                         " runs past the end of the movie; the tags from there on are lost");
    // For ActionScript 3 the scan stays empty, so the movie lists no loads and no commands; Judge
    // says why.
    if (!m.actionScript3) scan = swf::ScanMovieActions(parsed);
    if (scan.unreadableBlocks > 0)
      m.damage.push_back(std::to_string(scan.unreadableBlocks) +
                         " block(s) of actions cannot be read to their end");
  } catch (const swf::SwfError& error) {
    // Damage noted before the exception stays in the report beside this reason.
    m.unreadable = error.what();
  }
}

// The calls whose target may be a movie to check as well. Paths from other calls are resolved and
// reported but not followed.
bool Loads(swf::CallKind kind) {
  return kind == swf::CallKind::kLoadMovie || kind == swf::CallKind::kLoadMovieNum ||
         kind == swf::CallKind::kGetUrl;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Needs the finished report, loads and commands included. The order of the tests is the order of
// the findings; a path found in another letter case is not one of them.
void Judge(MovieReport& m) {
  auto& a = m.attention;
  if (!m.unreadable.empty()) a.push_back("cannot be read: " + m.unreadable);
  // Must match the word ReadMovie writes.
  if (m.compression == "LZMA")
    a.push_back("compressed with LZMA: not read here, and the player gives it no replies");
  if (m.overCap)
    a.push_back("larger than the player's " + MiB(swf::kMaxMovieSize) +
                " when uncompressed: it gets no replies");
  for (const auto& d : m.damage) a.push_back("damaged: " + d);
  if (m.actionScript3)
    a.push_back("ActionScript 3: the player may not support it, and its commands are not read");
  for (const auto& l : m.loads) {
    const std::string what = std::string(swf::CallName(l.kind)) + " " + Quoted(l.spelled);
    if (l.status == PathStatus::kMissing) a.push_back(what + ": missing");
    if (l.status == PathStatus::kOutside) a.push_back(what + ": outside the course");
  }
  for (const auto& c : m.commands) {
    if (!c.served) a.push_back("fscommand " + Quoted(c.command) + ": not served by the program");
    if (c.expectsReply && m.version <= 5)
      a.push_back("fscommand " + Quoted(c.command) + " expects a reply, which a SWF " +
                  std::to_string(m.version) + " movie cannot get (SWF 6 or later can)");
  }
}

}  // namespace

int CourseReport::MoviesNeedingAttention() const {
  return static_cast<int>(std::count_if(movies.begin(), movies.end(),
                                        [](const auto& m) { return !m.attention.empty(); }));
}

// Includes findings about the course itself, which MoviesNeedingAttention leaves out: a missing
// start.swf and two movies with 1 and 2 findings make 4 findings but 2 movies.
int CourseReport::Findings() const {
  std::size_t n = attention.size();
  for (const auto& m : movies) n += m.attention.size();
  return static_cast<int>(n);
}

CourseReport CheckCourse(const std::string& folder) {
  std::error_code ec;
  // Canonical, because every later test for being inside the course compares with this path.
  const fs::path root = fs::canonical(PathOf(folder), ec);
  if (ec || !fs::is_directory(root, ec)) throw Error(Utf8ToAnsi("No course folder at " + folder));
  CourseReport report;
  report.folder = folder;
  const Checker checker(root);

  // The folder's own movies, then whatever they load that is a course file.
  std::set<std::string> movies;
  // The body uses ec too, but increment sets it anew before the test: an entry that cannot be
  // examined is skipped, while a failed walk ends the loop and throws below. Linked folders are
  // not entered.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // A link to a movie elsewhere is not the course's: the player refuses it.
    if (it->is_regular_file(ec) && IsSwfName(it->path()) &&
        IsInside(root, fs::canonical(it->path(), ec)))
      movies.insert(Utf8(it->path().lexically_relative(root).generic_u8string()));
  }
  if (ec) throw Error(Utf8ToAnsi("The course folder " + folder + " cannot be read"));
  // Resolved like any path in a movie, so another letter case is accepted here too.
  const auto start = checker.Resolve(swf::CallKind::kGetUrl, "start.swf");
  if (start.file.empty())
    report.attention.push_back("start.swf: missing, so the course does not start");
  // start.swf must go in first: the sort at the end relies on it being the first one read.
  std::deque<std::string> queue;
  if (!start.file.empty()) queue.push_back(start.file);
  for (const auto& m : movies) {
    if (Identity(m) != Identity(start.file)) queue.push_back(m);
  }
  // Holds everything ever queued, not only what has been read. Movies that load each other are
  // thus read once and the loop ends.
  std::set<std::string> seen;
  for (const auto& m : queue) seen.insert(Identity(m));
  std::map<std::string, MovieReport> read;
  std::vector<std::string> order;
  while (!queue.empty()) {
    // A copy, since pop_front destroys the element.
    const std::string path = queue.front();
    queue.pop_front();
    MovieReport m;
    m.path = path;
    swf::ActionScan scan;
    ReadMovie(root / PathOf(path), m, scan);
    // Up to SWF 5 texts are in the system's code page, from SWF 6 on in UTF-8. The version is
    // known only after ReadMovie.
    const bool ansi = m.version <= 5;
    auto text = [&](const std::string& s) { return ansi ? AnsiToUtf8(s) : s; };
    // Repeats are dropped per kind of call: one path named by two kinds is listed twice, by the
    // same kind once.
    std::set<std::pair<int, std::string>> loads;
    std::set<std::string> commands;
    for (const auto& call : scan.calls) {
      if (call.kind == swf::CallKind::kFsCommand) {
        const std::string name = text(call.url);
        if (!commands.insert(name).second) continue;
        SentCommand c{name};
        for (const auto& s : kServed) {
          if (name == s.name) c.served = true, c.expectsReply = s.replies;
        }
        m.commands.push_back(c);
        continue;
      }
      const std::string spelled = text(call.url);
      if (!loads.insert({static_cast<int>(call.kind), spelled}).second) continue;
      LoadedPath l = checker.Resolve(call.kind, spelled);
      m.loads.push_back(l);
      // A movie loaded under another name than .swf is still a movie of the course.
      if (!l.file.empty() && Loads(call.kind) && seen.insert(Identity(l.file)).second) {
        // getURL may name a page or a picture, so the file's signature decides, not its extension.
        // ReadMovie tests the first letter later.
        const auto head = ReadFile(root / PathOf(l.file), 3);
        if (head.size() == 3 && head[1] == 'W' && head[2] == 'S') queue.push_back(l.file);
      }
    }
    // Only now are the loads and commands complete.
    Judge(m);
    order.push_back(path);
    read.emplace(path, std::move(m));
  }
  // start.swf first, then by path.
  std::sort(order.begin() + (start.file.empty() || order.empty() ? 0 : 1), order.end());
  // Each path stands in the order once, so no report is moved from twice.
  for (const auto& p : order) report.movies.push_back(std::move(read.at(p)));
  return report;
}

const char* StatusName(PathStatus status) {
  // Without a default branch, compilers can warn when a new status is not handled.
  switch (status) {
    case PathStatus::kFound:
      return "found";
    case PathStatus::kOtherCase:
      return "found in another case";
    case PathStatus::kMissing:
      return "missing";
    case PathStatus::kOutside:
      return "outside the course";
  }
  return "";
}

namespace {

// %g drops needless zeros and keeps six digits: 12 gives "12", 11.98828125 gives "11.9883". The
// JSON report uses the result as a number.
std::string Rate(double fps) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", fps);
  return buffer;
}

std::string MovieLine(const MovieReport& m) {
  std::string line = m.path + ": ";
  // Version 0 means that no header was read, so the size is all there is to tell.
  if (m.version == 0) return line + Bytes(m.fileSize);
  line += "SWF " + std::to_string(m.version) + ", ";
  line += m.compression == "none" ? "uncompressed" : m.compression;
  // Not set for LZMA, for a movie over the size limit or where parsing failed at once, when these
  // values are unknown.
  if (m.headerRead)
    line += ", " + std::to_string(m.widthPx) + " x " + std::to_string(m.heightPx) + ", " +
            Rate(m.frameRate) + " fps, ActionScript " + (m.actionScript3 ? "3" : "1/2");
  return line + ", " + Bytes(m.fileSize);
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

}  // namespace

std::string TextReport(const CourseReport& report) {
  std::string out;
  for (const auto& a : report.attention) out += "! " + a + "\n";
  for (const auto& m : report.movies) {
    out += MovieLine(m) + "\n";
    // What needs attention first; then what is well, once each.
    for (const auto& a : m.attention) out += "  ! " + a + "\n";
    for (const auto& l : m.loads) {
      // Paths that are missing or outside already stand among the findings above.
      if (l.status != PathStatus::kFound && l.status != PathStatus::kOtherCase) continue;
      // Appended piece by piece: GCC 12 warns wrongly on the concatenation at -O3.
      out.append("  ").append(swf::CallName(l.kind)).append(" \"").append(l.spelled);
      out.append("\": ").append(StatusName(l.status));
      if (l.status == PathStatus::kOtherCase) out.append(", ").append(l.file);
      out.append("\n");
    }
    for (const auto& c : m.commands) {
      // Leaves out a command whose reply cannot arrive, since Judge has listed it as a finding.
      if (c.served && !(c.expectsReply && m.version <= 5))
        out += "  fscommand " + Quoted(c.command) + ": served\n";
    }
  }
  const int movies = static_cast<int>(report.movies.size());
  out += std::to_string(movies) + (movies == 1 ? " movie" : " movies") + ", ";
  if (report.Findings() == 0) return out + "nothing needs attention\n";
  const int findings = report.Findings();
  return out + std::to_string(report.MoviesNeedingAttention()) + " with something to see to, " +
         std::to_string(findings) + (findings == 1 ? " finding" : " findings") +
         " in all (marked !)\n";
}

// Written by hand, so the commas need care: each optional key brings its own comma in front.
// Values that were not read are left out, not written as null, while the lists are there even when
// empty.
std::string JsonReport(const CourseReport& report) {
  std::string out = "{\n  \"course\": " + JsonString(report.folder) + ",\n";
  out += "  \"attention\": " + JsonList(report.attention) + ",\n  \"movies\": [";
  for (std::size_t i = 0; i < report.movies.size(); ++i) {
    const auto& m = report.movies[i];
    out += i ? ",\n    {" : "\n    {";
    out += "\"path\": " + JsonString(m.path) + ", \"size\": " + std::to_string(m.fileSize);
    if (m.version != 0)
      out += ", \"version\": " + std::to_string(m.version) +
             ", \"compression\": " + JsonString(m.compression);
    // The "2" stands for ActionScript 1 as well, where the text report writes "1/2".
    if (m.headerRead)
      out += ", \"width\": " + std::to_string(m.widthPx) +
             ", \"height\": " + std::to_string(m.heightPx) +
             ", \"frameRate\": " + Rate(m.frameRate) +
             ", \"actionScript\": " + (m.actionScript3 ? "3" : "2");
    out += ",\n     \"damage\": " + JsonList(m.damage);
    if (!m.unreadable.empty()) out += ", \"unreadable\": " + JsonString(m.unreadable);
    out += ", \"overCap\": " + std::string(m.overCap ? "true" : "false");
    out += ",\n     \"loads\": [";
    for (std::size_t j = 0; j < m.loads.size(); ++j) {
      const auto& l = m.loads[j];
      // Indexed by the number of the status, so the words must keep the order of PathStatus, and a
      // new status needs a word here.
      static const char* const kStatus[] = {"found", "other-case", "missing", "outside"};
      out += (j ? ", " : "") + std::string("{\"call\": ") + JsonString(swf::CallName(l.kind)) +
             ", \"path\": " + JsonString(l.spelled) +
             ", \"status\": " + JsonString(kStatus[static_cast<int>(l.status)]);
      if (!l.file.empty()) out += ", \"file\": " + JsonString(l.file);
      out += "}";
    }
    out += "],\n     \"fscommands\": [";
    for (std::size_t j = 0; j < m.commands.size(); ++j) {
      const auto& c = m.commands[j];
      out += (j ? ", " : "") + std::string("{\"command\": ") + JsonString(c.command) +
             ", \"served\": " + (c.served ? "true" : "false") +
             ", \"expectsReply\": " + (c.expectsReply ? "true" : "false") + "}";
    }
    out += "],\n     \"attention\": " + JsonList(m.attention) + "}";
  }
  // Without movies the bracket closes on the same line, giving "[]".
  out += report.movies.empty() ? "],\n" : "\n  ],\n";
  out += "  \"summary\": {\"movies\": " + std::to_string(report.movies.size()) +
         ", \"needAttention\": " + std::to_string(report.MoviesNeedingAttention()) +
         ", \"findings\": " + std::to_string(report.Findings()) + "}\n}\n";
  return out;
}

}  // namespace velmora::check
