#pragma once
// The event dispatch every desktop backend wraps its handlers in: an error that leaves a handler
// is shown in the standard error box, and the program runs on.
#include <functional>

namespace velmora {

class Application;

// Runs handler; an exception derived from std::exception that leaves it goes to
// app.ShowException with its what() text. Returns whether the handler finished normally.
bool DispatchEvent(Application& app, const std::function<void()>& handler);

}  // namespace velmora
