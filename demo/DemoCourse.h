#pragma once
// The demo course: a start movie with a button (and a key) for each movie command, showing
// the replies, and a lesson in data/ that the start movie opens over itself.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::demo {

inline constexpr const char* kLessonPath = "data/demo1.swf";

std::vector<std::uint8_t> MakeStartMovie();
std::vector<std::uint8_t> MakeLessonMovie();

// Writes start.swf and data/demo1.swf into folder (created when missing), replacing
// earlier files even when they are read-only.
void WriteDemoCourse(const std::filesystem::path& folder);

}  // namespace velmora::demo
