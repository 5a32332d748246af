/*
 * Reads and stores window sizes as settings entries, each call running one access cycle and doing
 * its work in the callback.
 */
#include "store/form_size.h"

#include "platform/errors.h"
#include "store/access_cycle.h"

namespace velmora {

namespace {

constexpr char kFormSize[] = "formSize";

}  // namespace

std::string ReadFormSize(const std::string& name, const std::string& path, const std::string& key) {
  // Without a file the callback never runs, and this value is returned.
  std::string result = "nil";
  ReadSettings(path, key,
               [&](const Profile& ini) { result = ini.ReadString(kFormSize, name, "nil"); });
  return result;
}

void WriteFormSize(const std::string& width, const std::string& height, const std::string& path,
                   const std::string& key) {
  if (HoldsLineBreakOrNul(width) || HoldsLineBreakOrNul(height))
    throw Error("A window size must not hold a line break or a NUL character");
  // Both entries share one cycle: if either write throws, neither reaches the file.
  WriteSettings(path, key, [&](Profile& ini) {
    WriteSetting(ini, kFormSize, kWidthEntry, width, path);
    WriteSetting(ini, kFormSize, kHeightEntry, height, path);
  });
}

}  // namespace velmora
