#pragma once
// What a Win32 form asks of the players it owns, whichever engine plays.
#include <windows.h>

#include "platform/player.h"

namespace velmora::win32 {

class Win32Player : public Player {
 public:
  // The parent's client area changed: an alClient player follows it.
  virtual void ParentResized() = 0;
  // A keyboard message goes to the player it is for first, as an embedding container does.
  virtual bool TranslateAccelerator(MSG& message) = 0;
};

}  // namespace velmora::win32
