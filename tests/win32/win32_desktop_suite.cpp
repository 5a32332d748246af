// The desktop interface suite on the Win32 desktop under Wine (on the Xvfb the test stage gives
// it). No player is created, so any class id serves.
#include "platform/win32/win32_desktop.h"
#include "tests/platform/desktop/desktop_suite.h"

namespace velmora::suite {

INSTANTIATE_TEST_SUITE_P(Win32, DesktopSuite,
                         ::testing::Values(Backend{
                             "Win32",
                             [] { return std::make_unique<win32::Win32Desktop>(CLSID{}); }}),
                         BackendName);

}  // namespace velmora::suite
