#pragma once
// One suite of tests of the desktop interface, run against every backend: each backend's test
// program instantiates it with a factory (INSTANTIATE_TEST_SUITE_P(Backend, DesktopSuite, ...)).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/desktop.h"

namespace velmora::suite {

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Desktop>()> make;
  // The screen the backend runs on.
  int screenWidth = 1024;
  int screenHeight = 768;
};

inline void PrintTo(const Backend& backend, std::ostream* out) {
  *out << backend.name;
}

class DesktopSuite : public ::testing::TestWithParam<Backend> {};

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param.name;
}

}  // namespace velmora::suite
