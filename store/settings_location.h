#pragma once
// Where a course keeps the pupil's settings file: its own data\res.cfg wherever the course can be
// written, else the pupil's own copy in the user's data folder, one per course, so that a course
// on a read-only share or a CD keeps every result. The copy has the same format and rules.
#include <string>

namespace velmora {

struct SettingsPlace {
  // The file the store operations take.
  std::string path;
  // The pupil's own copy: the course itself cannot be written.
  bool pupilCopy = false;
};

// The pupil's copy for the course folder at absolute (an absolute path, which tells courses
// apart): dataHome\velmora\courses\<folder name>-<hash of the path>\data\res.cfg.
std::string PupilCopyPath(const std::string& dataHome, const std::string& absolute);

// The file the launcher uses for the course, changing nothing. course is the folder as the store
// addresses it ("" for the current folder), absolute its absolute path; dataHome is the user's
// data folder, "" for none (the course's own file then, whatever it allows).
SettingsPlace FindSettings(const std::string& course, const std::string& absolute,
                           const std::string& dataHome);

// As FindSettings, made ready for writing: a missing data folder is made where the course can be
// written; otherwise the pupil's copy is made when there is none, from the course's own file when
// it has one.
SettingsPlace PrepareSettings(const std::string& course, const std::string& absolute,
                              const std::string& dataHome);

}  // namespace velmora
