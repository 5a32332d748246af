#pragma once
// The demo course: a start movie with a button (and a key) for each movie command, showing
// the replies, and a lesson in data/ that takes its place in level 0 and goes back to it.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::demo {

inline constexpr const char* kLessonPath = "data/demo1.swf";
// How the movies name each other: relative to the course folder, the Windows way.
inline constexpr const char* kLessonUrl = "data\\demo1.swf";
inline constexpr const char* kStartUrl = "start.swf";

std::vector<std::uint8_t> MakeStartMovie();
std::vector<std::uint8_t> MakeLessonMovie();

// Writes start.swf and data/demo1.swf into folder (created when missing), replacing
// earlier files even when they are read-only.
void WriteDemoCourse(const std::filesystem::path& folder);

}  // namespace velmora::demo
