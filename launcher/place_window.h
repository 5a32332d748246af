#pragma once
// Placing the main window: centred with a caption, or over the whole screen.
#include <cstdint>

#include "platform/desktop.h"

namespace velmora {

inline constexpr std::uint32_t kWindowedStyle = 0x80CB0000;    // popup with caption and buttons
inline constexpr std::uint32_t kFullScreenStyle = 0x80880000;  // popup with a 1 px border

// Half of difference, rounded to the nearest integer with a half going to the even neighbour.
std::int32_t HalfRoundedToEven(std::int64_t difference);

// width and height are the outer size; 0 x 0 selects the full-screen placement. Does nothing when
// window names no window. Leaves the window shown.
void PlaceWindow(WindowSystem& windows, Hwnd window, std::int32_t width, std::int32_t height);

}  // namespace velmora
