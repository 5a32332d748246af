#include "store/access_cycle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/errors.h"
#include "platform/files.h"
#include "transform/byte_container.h"
#include "transform/transformations.h"

namespace velmora {

namespace {

// How long a cycle waits for another launcher's cycle to end.
constexpr std::chrono::milliseconds kLockWait{3000};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

// Keeps two launchers from interleaving their cycles.
std::unique_ptr<files::ExclusiveLock> LockFolderOf(const std::string& path) {
  try {
    return std::make_unique<files::ExclusiveLock>(FolderOf(path), kLockWait);
  } catch (const EInOutError&) {
    throw;
  } catch (const Error&) {
    throw Error(path + " is in use by another program");
  }
}

// Leaves the file with exactly the read-only attribute however the cycle ends.
class ReadOnlyAtEnd {
 public:
  explicit ReadOnlyAtEnd(const std::string& path) : path_(path) {}
  ReadOnlyAtEnd(const ReadOnlyAtEnd&) = delete;
  ReadOnlyAtEnd& operator=(const ReadOnlyAtEnd&) = delete;
  ~ReadOnlyAtEnd() {
    if (!dismissed_) files::EnsureFileAttributes(path_, files::kAttrReadOnly);
  }
  // For a cycle that knows the file has it.
  void Dismiss() { dismissed_ = true; }

 private:
  const std::string& path_;
  bool dismissed_ = false;
};

// The settings text, read and unscrambled only as far as the engine parses it: a listing that
// stops at its key buffer reads only the lines it lists. A file that is not there (gone since it
// was looked for, or a folder) is the empty text.
class SettingsText : public Profile::Source {
 public:
  SettingsText(const std::string& path, const std::string& key) : file_(Open(path)) {
    if (!file_) return;
    const std::int64_t size = file_->Size();
    if (size > kMaxSettingsSize) throw EFileTooLarge(path);
    size_ = static_cast<std::size_t>(size);
    // Room for all of it, though a listing may read only the start: the bytes are cleared, and
    // their pages touched, only as they are read.
    bytes_.reserve(size_);
    if (size_ > 0) stream_.emplace(key);
  }
  bool Exists() const { return file_.has_value(); }
  bool ReadOnlyAtOpen() const { return file_ && file_->HadAttributes(files::kAttrReadOnly); }
  // Where the text is, readable as far as More has read it.
  Profile::Borrowed Bytes() const { return {{bytes_.data(), size_}}; }
  // The whole text, for a cycle that needs all of it.
  std::string Whole() && {
    if (read_ < size_) ReadOn(size_ - read_);
    return std::move(bytes_);
  }

  std::size_t More() override {
    for (;;) {
      const std::size_t from = read_;
      ReadOn(std::min(kStep, size_ - from));
      if (read_ == size_) return read_;
      // The readable text ends just past an LF, so that no line is cut.
      const std::size_t lf = std::string_view(bytes_).substr(from, read_ - from).rfind('\n');
      if (lf != std::string_view::npos) return from + lf + 1;
    }
  }

 private:
  static constexpr std::size_t kStep = std::size_t{64} << 10;

  static std::optional<files::File> Open(const std::string& path) {
    try {
      return files::File::OpenForReading(path);
    } catch (const EInOutError&) {
      if (files::FileExists(path)) throw;
      return std::nullopt;
    }
  }

  // Reads and unscrambles the next n bytes.
  void ReadOn(std::size_t n) {
    bytes_.resize(read_ + n);  // within the room reserved: the bytes do not move
    auto* at = reinterpret_cast<std::uint8_t*>(bytes_.data()) + read_;
    file_->ReadExactly(at, n);
    stream_->Apply(at, n, read_);
    read_ += n;
  }

  std::optional<files::File> file_;
  std::optional<KeyStream> stream_;
  std::string bytes_;
  std::size_t size_ = 0;
  std::size_t read_ = 0;
};

// The settings text of a cycle. A file refused for its size is left exactly as it is.
SettingsText OpenText(const std::string& path, const std::string& key, ReadOnlyAtEnd& readOnly) {
  try {
    return SettingsText(path, key);
  } catch (const EFileTooLarge&) {
    readOnly.Dismiss();
    throw;
  }
}

// The text, scrambled, replaces the file atomically; when that fails the old file is still
// there, whole.
void WriteBack(const std::string& path, const std::string& key, std::string_view text) {
  // No larger than a file the next cycle reads.
  if (text.size() > static_cast<std::size_t>(kMaxSettingsSize)) throw EIniFileException(path);
  TCtnr container(static_cast<std::int32_t>(text.size()));
  std::copy(text.begin(), text.end(), container.Data());
  Xoring(container, key);
  try {
    files::ReplaceUnderLock(path, {container.Data(), text.size()}, files::kAttrReadOnly);
  } catch (const EInOutError&) {
    throw EIniFileException(path);
  }
}

}  // namespace

bool ReadSettings(const std::string& path, const std::string& key,
                  const std::function<void(const Profile&)>& read) {
  if (!files::FileExists(path)) return false;
  const auto lock = LockFolderOf(path);
  ReadOnlyAtEnd readOnly(path);
  SettingsText text = OpenText(path, key, readOnly);
  if (!text.Exists()) return false;
  const Profile ini(text.Bytes(), text);
  read(ini);
  // A read changes nothing on disk, so a file that had the attribute when opened still has it.
  if (text.ReadOnlyAtOpen()) readOnly.Dismiss();
  return true;
}

void WriteSettings(const std::string& path, const std::string& key,
                   const std::function<void(Profile&)>& write) {
  if (!files::FolderExists(FolderOf(path))) throw EIniFileException(path);
  const auto lock = LockFolderOf(path);
  ReadOnlyAtEnd readOnly(path);
  Profile ini(OpenText(path, key, readOnly).Whole());
  write(ini);
  if (ini.Modified()) WriteBack(path, key, ini.Text());
}

void WriteSetting(Profile& ini, std::string_view section, std::string_view name,
                  std::string_view value, const std::string& path) {
  if (!ini.WriteString(section, name, value)) throw EIniFileException(path);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string ReadSettingsText(const std::string& path, const std::string& key) {
  std::string text;
  if (!ReadSettings(path, key, [&](const Profile& ini) { text = ini.Text(); }))
    throw EInOutError(syserr::kFileNotFound);
  return text;
}

}  // namespace velmora
