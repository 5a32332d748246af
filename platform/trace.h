#pragma once
// The trace for course makers: one line on a stream for each thing a course does (a command, a
// reply, a movie loaded, a request refused), with the time since the program started. Off, it
// writes nothing and costs a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

class Trace {
 public:
  // Off.
  Trace() = default;
  // On, writing to out (the program's standard error).
  explicit Trace(std::FILE* out) : out_(out) {}

  bool On() const { return out_ != nullptr; }
  // One line of UTF-8 text, after "[  12.345] ".
  void Line(std::string_view text) const;

  // text in double quotes, with quotes, backslashes and control characters escaped, so that a
  // line break in a movie's arguments cannot pass for a line of the trace.
  static std::string Quoted(std::string_view text);

 private:
  std::FILE* out_ = nullptr;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace velmora
