/*
 * Works out a centred or full-screen placement and applies it through the window system. The style
 * is set before SetWindowPos, because the client area follows from the style in force then.
 */
#include "launcher/place_window.h"

namespace velmora {

std::int32_t HalfRoundedToEven(std::int64_t difference) {
  // Floor division, so that negative differences round the same way.
  std::int64_t half = difference / 2;
  if (difference % 2 != 0 && difference < 0) --half;
  const bool exactlyHalfway = difference % 2 != 0;
  // half is now the floor, so an odd floor moves up: 3 gives 1, then 2; -5 gives -3, then -2; 5
  // stays at 2.
  if (exactlyHalfway && half % 2 != 0) ++half;
  return static_cast<std::int32_t>(half);
}

void PlaceWindow(WindowSystem& windows, Hwnd window, std::int32_t width, std::int32_t height) {
  if (!windows.IsWindow(window)) return;
  const int screenWidth = windows.GetSystemMetrics(win::kSmCxScreen);
  const int screenHeight = windows.GetSystemMetrics(win::kSmCyScreen);
  if (width == 0 && height == 0) {
    windows.SetWindowLongA(window, win::kGwlStyle, static_cast<std::int32_t>(kFullScreenStyle));
    windows.SetWindowPos(window, win::kHwndTop, 0, 0, screenWidth, screenHeight,
                         win::kSwpShowWindow);
    return;
  }
  // Subtracted in 64 bits to avoid overflow; a window wider than the screen gets a negative x.
  const std::int32_t x = HalfRoundedToEven(std::int64_t{screenWidth} - width);
  const std::int32_t y = HalfRoundedToEven(std::int64_t{screenHeight} - height);
  windows.ShowWindow(window, win::kSwHide);
  windows.SetWindowLongA(window, win::kGwlStyle, static_cast<std::int32_t>(kWindowedStyle));
  windows.SetWindowPos(window, win::kHwndTop, x, y, width, height, win::kSwpShowWindow);
}

}  // namespace velmora
