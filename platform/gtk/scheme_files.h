#pragma once
// What the web view's own URI scheme serves: the course folder and the Ruffle files, read-only.
// A request that would resolve outside its folder (".." steps that climb out, an absolute path,
// a symbolic link that leaves the folder) is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gtk {

struct SchemeFile {
  std::string path;      // the real, resolved path of the file
  std::string mimeType;  // the Content-Type to send
};

class SchemeFiles {
 public:
  // Both folders must exist; they are resolved once, here.
  SchemeFiles(const std::string& courseFolder, const std::string& ruffleFolder);

  // The file a request path names ("/course/data/1-1.swf", "/ruffle/ruffle.js"), already
  // percent-decoded, or nothing when it names none or lies outside its folder. Course paths may
  // use "\", "." and ".." steps that stay inside, and differ in letter case from the file's
  // name, as they would on Windows.
  std::optional<SchemeFile> Resolve(std::string_view requestPath) const;

  // The course file that a movie path names (an absolute path, or one relative to the course
  // folder, with "\" or "/"), as the path part of a URL under "/course/", percent-encoded; nothing
  // when the path lies outside the course folder.
  std::optional<std::string> CourseUrlPath(const std::string& moviePath) const;

  const std::string& CourseFolder() const { return course_; }

  static std::string MimeTypeFor(std::string_view fileName);
  static std::string PercentEncodePath(std::string_view path);

 private:
  std::optional<std::string> Within(const std::string& root, std::string_view relative) const;

  std::string course_;
  std::string ruffle_;
};

// Reads a whole file; raises EInOutError.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

}  // namespace velmora::gtk
