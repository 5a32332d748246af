/*
 * Turns a handler's std::exception into an error box and a false result; other thrown types pass
 * through.
 */
#include "platform/dispatch.h"

#include <exception>

#include "platform/desktop.h"

namespace velmora {

bool DispatchEvent(Application& app, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    app.ShowException(error.what());
    return false;
  }
}

}  // namespace velmora
