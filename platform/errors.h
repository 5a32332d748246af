#pragma once
// The errors the system raises. Each carries exactly the message the user sees, as 8-bit
// (Windows-1251) text.
#include <stdexcept>
#include <string>

namespace velmora {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is not an integer: "'abc' is not a valid integer value".
class EConvertError : public Error {
 public:
  explicit EConvertError(const std::string& text);
};

class ERangeError : public Error {
 public:
  ERangeError();
};

class EDivByZero : public Error {
 public:
  EDivByZero();
};

// A failed file operation, with the system's error code.
class EInOutError : public Error {
 public:
  explicit EInOutError(int code);
  int Code() const { return code_; }

  static std::string MessageFor(int code);

 private:
  int code_;
};

// A failed INI write: "Unable to write to data\res.cfg".
class EIniFileException : public Error {
 public:
  explicit EIniFileException(const std::string& path);
};

// The player's own files are not where the program looks for them.
class EPlayerMissing : public Error {
 public:
  // folder: where they were looked for, in the system's spelling (UTF-8).
  explicit EPlayerMissing(std::string folder);
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// No player can be made, and the desktop knows what would give the course one: advice, a second
// text for the user after the one that says the player is missing.
class ENoPlayer : public Error {
 public:
  ENoPlayer(const std::string& what, std::string advice);
  const std::string& Advice() const { return advice_; }

 private:
  std::string advice_;
};

// A file over the size it may have, refused before it is read: "The file data\res.cfg is too
// large".
class EFileTooLarge : public Error {
 public:
  explicit EFileTooLarge(const std::string& path);
};

// System error codes the files layer reports.
namespace syserr {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
}  // namespace syserr

}  // namespace velmora
