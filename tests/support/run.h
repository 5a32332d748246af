#pragma once
// Runs a command line through the shell and captures its exit status and output.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace velmora::testing {

struct Outcome {
  int status = -1;
  std::string out;  // standard output, and standard error when merged by the command
};

inline Outcome RunCommand(const std::string& command) {
  Outcome result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace velmora::testing
