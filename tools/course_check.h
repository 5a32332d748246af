#pragma once
// Reads a course's movies without playing them and says what in them will not work with the
// program: damaged or unreadable movies, paths that lead nowhere or out of the course, commands
// the program does not serve or cannot answer.
#include <cstdint>
#include <string>
#include <vector>

#include "swf/action_scan.h"

namespace velmora::check {

enum class PathStatus { kFound, kOtherCase, kMissing, kOutside };

struct LoadedPath {
  swf::CallKind kind = swf::CallKind::kGetUrl;
  std::string spelled;  // as the movie names it, UTF-8
  PathStatus status = PathStatus::kMissing;
  std::string file;  // the course file it finds, relative to the course, with "/"
};

struct SentCommand {
  std::string command;  // UTF-8
  bool served = false;
  bool expectsReply = false;
};

// One finding that needs attention, and the line it is shown on.
struct MovieReport {
  std::string path;  // relative to the course, with "/", UTF-8
  std::uint64_t fileSize = 0;
  std::string unreadable;  // why the movie cannot be read at all; empty when it can
  int version = 0;
  std::string compression;  // "none", "zlib", "LZMA"
  int widthPx = 0, heightPx = 0;
  double frameRate = 0;
  bool headerRead = false;  // stage size and frame rate are known
  bool actionScript3 = false;
  bool overCap = false;
  std::vector<std::string> damage;
  std::vector<LoadedPath> loads;
  std::vector<SentCommand> commands;
  std::vector<std::string> attention;  // what needs attention, one text each
};

struct CourseReport {
  std::string folder;                  // as given, UTF-8
  std::vector<std::string> attention;  // about the course as a whole
  std::vector<MovieReport> movies;     // start.swf first, then by path

  int MoviesNeedingAttention() const;
  int Findings() const;
};

// Reads start.swf, every movie of the folder and its subfolders, and every movie they load.
// Raises Error when the folder cannot be read.
CourseReport CheckCourse(const std::string& folder);

// The report for people, grouped by movie, with a summary line at the end.
std::string TextReport(const CourseReport& report);
std::string JsonReport(const CourseReport& report);

const char* StatusName(PathStatus status);

}  // namespace velmora::check
