/*
 * Reads a file into memory on construction, changes that copy by the transformation named, and
 * writes it out on request.
 */
#include "transform/file_transformer.h"

#include "platform/errors.h"
#include "transform/file_access.h"

namespace velmora {

BusinessLogic::BusinessLogic(const std::string& fileName) : BusinessLogic(fileName, ownFiller_) {}

BusinessLogic::BusinessLogic(const std::string& fileName, FillerSource& filler) : filler_(filler) {
  FileAccess access;
  // Called for its exception alone: it tells why the file cannot be opened, where the load would
  // just return null.
  access.GetFileSize(fileName);
  container_ = access.LoadFromFile(fileName);
  if (!container_) throw Error("Could not read " + fileName);
}

bool BusinessLogic::Transform(const std::string& key, const std::string& name) {
  bool result = false;
  if (name == "Xoring") {
    Xoring(*container_, key);
    result = true;
  }
  if (name == "Sdvig") {
    TSdvig sdvig;
    if (sdvig.Apply(*container_, key)) result = true;
  }
  if (name == "Matrix") {
    TMatr matr(filler_);
    // Passes the pointer itself, because Matrix puts a new container in its place; references from
    // Container() then end.
    if (matr.Apply(container_, key)) result = true;
  }
  return result;
}

void BusinessLogic::SaveToFile(const std::string& fileName) {
  FileAccess().SaveToFile(fileName, *container_);
}

}  // namespace velmora
