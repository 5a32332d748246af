#pragma once
// A path that a movie names inside its course folder, put in one spelling: "\" and "/" both
// separate, "." and ".." steps resolve by the text, as in a URL.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The steps joined with "/" ("data/1-1.swf"), or nothing when the path is empty, absolute, holds
// a NUL, names the folder itself, or climbs out of it with "..".
std::optional<std::string> NormalCoursePath(std::string_view relative);

}  // namespace velmora
