#pragma once
// The movies the start-up benchmark plays, on the program and on Ruffle alone alike.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

// "exit": the first frame sends app_exit.
// "still": a picture that never changes and sends nothing, at 30 frames a second.
// "script": ActionScript arithmetic every frame; "drawing": many translucent shapes drawn anew
//   every frame. Both run at a nominal 120 frames a second, past what a PC keeps up with, and
//   after a second's warm-up count the frames of four seconds, then send save_results
//   "1;1;FRAMES^MILLISECONDS" and app_exit. "heavy-script": "script" with a loop of 15,000
//   steps a frame instead of 12,000.
// "sound": a tone that plays for a minute; sends nothing.
// Throws std::invalid_argument for another kind.
std::vector<std::uint8_t> MakeBenchMovie(const std::string& kind);

}  // namespace velmora::bench
