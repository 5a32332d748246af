// The desktop interface suite on the simulated desktop.
#include "platform/sim/sim_desktop.h"
#include "tests/platform/desktop/desktop_suite.h"

namespace velmora::suite {

INSTANTIATE_TEST_SUITE_P(Sim, DesktopSuite,
                         ::testing::Values(Backend{
                             "Sim", [] { return std::make_unique<sim::SimDesktop>(); }}),
                         BackendName);

}  // namespace velmora::suite
