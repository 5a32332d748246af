#pragma once
// The result listing read the plain way, one service call at a time: every listed name read as an
// integer, its value read under the plain form, each entry and head taken with ExtractField. The
// store's one-pass listing must give exactly this text, or fail with exactly this error.
#include <algorithm>
#include <string>

#include "ini/profile.h"
#include "platform/text.h"
#include "store/write_files.h"

namespace velmora::testing {

inline std::string ListResultsPlainly(const Profile& ini) {
  const CharSet semicolon{';'}, caret{'^'};
  std::string reply;
  for (const std::string& name : ini.ReadSection("results")) {
    const std::string n = IntToStr(StrToInt(name));
    std::string value = ini.ReadString("results", n, "");
    if (value.empty()) value = "0";
    const std::int32_t count = std::min(StrToInt(ExtractField(1, value, semicolon)), 2047);
    for (std::int32_t k = 1; k <= count; ++k) {
      reply += n + "^" + std::to_string(k) + "-" +
               ExtractField(1, ExtractField(k + 1, value, semicolon), caret) + ";";
    }
  }
  return reply;
}

}  // namespace velmora::testing
