/*
 * Builds each error's complete user-visible text in its constructor and hands it to the Error
 * base, so what() needs no further formatting; folder and advice strings travel beside that text,
 * not in it.
 */
#include "platform/errors.h"

#include <utility>

namespace velmora {

EConvertError::EConvertError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

ERangeError::ERangeError() : Error("Range check error") {}

EDivByZero::EDivByZero() : Error("Division by zero") {}

// MessageFor is static because it runs before the base exists, when no member may be used yet.
EInOutError::EInOutError(int code) : Error(MessageFor(code)), code_(code) {}

std::string EInOutError::MessageFor(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    // Sharing and lock violations have no text here, so 32 gives "I/O error 32".
    default:
      return "I/O error " + std::to_string(code);
  }
}

EIniFileException::EIniFileException(const std::string& path)
    : Error("Unable to write to " + path) {}

EPlayerMissing::EPlayerMissing(std::string folder)
    : Error("The Ruffle player files are not installed"), folder_(std::move(folder)) {}

ENoPlayer::ENoPlayer(const std::string& what, std::string advice)
    : Error(what), advice_(std::move(advice)) {}

EFileTooLarge::EFileTooLarge(const std::string& path)
    : Error("The file " + path + " is too large") {}

}  // namespace velmora
