#pragma once
// The installed demo course is shared by every user of the machine: each plays a copy of it in
// their own data folder, made the first time they start it, so that no one sees another's
// results and nothing is written below the installation.
#include <filesystem>

namespace velmora {

// The folder to play for course: the user's copy, dataHome/velmora/demo, when course is the
// demo installed beside the program (programFolder/../share/velmora/demo); otherwise course.
// Raises std::filesystem::filesystem_error when the copy cannot be made.
std::filesystem::path PersonalDemo(const std::filesystem::path& course,
                                   const std::filesystem::path& programFolder,
                                   const std::filesystem::path& dataHome);

}  // namespace velmora
