/*
 * Normalises a path by its text alone, without asking the disk, so links are not resolved.
 */
#include "platform/course_path.h"

#include <vector>

namespace velmora {

std::optional<std::string> NormalCoursePath(std::string_view relative) {
  std::string spelled(relative);
  for (auto& c : spelled) {
    if (c == '\\') c = '/';
  }
  // Tested after the separators are unified, so "\data" is refused like "/data".
  if (spelled.empty() || spelled[0] == '/' || spelled.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // Views into spelled, which must stay unchanged until they are joined.
  std::vector<std::string_view> steps;
  for (std::size_t pos = 0; pos <= spelled.size();) {
    std::size_t end = spelled.find('/', pos);
    if (end == std::string::npos) end = spelled.size();
    const std::string_view step(spelled.data() + pos, end - pos);
    if (step == "..") {
      // Checked at each step: "data/../../x.swf" is refused at its second "..", whatever follows.
      if (steps.empty()) return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    pos = end + 1;
  }
  if (steps.empty()) return std::nullopt;
  std::string normal;
  for (const auto step : steps) {
    if (!normal.empty()) normal += '/';
    normal += step;
  }
  return normal;
}

}  // namespace velmora
