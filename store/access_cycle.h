#pragma once
// The access cycle of the settings file: under a lock on its folder, the file's bytes are
// unscrambled in memory, an operation runs on the INI text, and a changed text replaces the file
// atomically, scrambled and read-only. The file on disk is never plain text, and every cycle
// leaves it with exactly the read-only attribute.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ini/profile.h"

namespace velmora {

// The largest settings file a cycle reads (VELMORA_MAX_SETTINGS_MIB, a build setting): a larger
// one is refused unread with EFileTooLarge and left as it is, and no cycle writes a larger one.
inline constexpr std::int64_t kMaxSettingsSize = std::int64_t{VELMORA_MAX_SETTINGS_MIB} << 20;

// Runs read on the settings text. False, with nothing touched, when there is no file.
bool ReadSettings(const std::string& path, const std::string& key,
                  const std::function<void(const Profile&)>& read);

// Runs write on the settings text, the empty text when there is no file yet, and stores what it
// changed. Raises EIniFileException when no file can be written there.
void WriteSettings(const std::string& path, const std::string& key,
                   const std::function<void(Profile&)>& write);

// Writes value under name, or raises EIniFileException for the file at path.
void WriteSetting(Profile& ini, std::string_view section, std::string_view name,
                  std::string_view value, const std::string& path);

// Whether text would read back otherwise once written: a line break ends the entry's line, and
// a NUL ends the value.
bool HoldsLineBreakOrNul(std::string_view text);

// The unscrambled text of the settings file, in one cycle that changes nothing. Raises
// EInOutError (2) when there is no file.
std::string ReadSettingsText(const std::string& path, const std::string& key);

}  // namespace velmora
