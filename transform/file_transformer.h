#pragma once
#include <memory>
#include <string>

#include "transform/byte_container.h"
#include "transform/transformations.h"

namespace velmora {

// Loads one file, applies named transformations to its bytes, saves them.
class BusinessLogic {
 public:
  // Raises EInOutError when the file cannot be opened, Error when it cannot be loaded.
  explicit BusinessLogic(const std::string& fileName);
  // With the filler source that "Matrix" draws from.
  BusinessLogic(const std::string& fileName, FillerSource& filler);
  BusinessLogic(const BusinessLogic&) = delete;
  BusinessLogic& operator=(const BusinessLogic&) = delete;

  // "Xoring", "Sdvig" or "Matrix"; false for any other name.
  bool Transform(const std::string& key, const std::string& name);
  // The write's result is not passed on.
  void SaveToFile(const std::string& fileName);
  std::int32_t HighIndex() const { return container_->HighIndex(); }
  const TCtnr& Container() const { return *container_; }

 private:
  std::unique_ptr<TCtnr> container_;
  LinearFiller ownFiller_;
  FillerSource& filler_;
};

}  // namespace velmora
