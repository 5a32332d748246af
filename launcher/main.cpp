// start: the course launcher.
#include <velmora/store_key.h>

#include "launcher/program.h"
#include "launcher/state.h"
#include "platform/desktop.h"

int main() {
  velmora::LauncherState state;
  state.StoreKey = velmora::BuiltInStoreKey();
  const std::unique_ptr<velmora::Desktop> desktop = velmora::CreateDesktop();
  velmora::Program program(*desktop, state);
  program.Run();
  return 0;
}
