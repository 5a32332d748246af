// start: the course launcher.
#include <velmora/store_key.h>

#include <cstdio>
#include <exception>

#include "launcher/program.h"
#include "launcher/state.h"
#include "platform/desktop.h"
#include "platform/text.h"

int main() {
  try {
    velmora::LauncherState state;
    state.StoreKey = velmora::BuiltInStoreKey();
    const std::unique_ptr<velmora::Desktop> desktop = velmora::CreateDesktop();
    velmora::Program program(*desktop, state);
    program.Run();
    return 0;
  } catch (const std::exception& e) {
    // Only a desktop that cannot start at all (no display, say) gets here: no box can show it.
    std::fprintf(stderr, "start: %s\n", velmora::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}
