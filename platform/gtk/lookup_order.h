#pragma once
// The order in which the dynamic linker looks up symbols in the web engine's processes. Each of
// them loads some 170 libraries, bound at load, and looks every symbol up through them in load
// order; a library far back in that order that looks up thousands of its own symbols costs each
// process part of its start (a speech voice the engine links: 31 000 of the 71 000 lookups, a
// quarter of the process's start). Preloaded, or linked first, it comes first, and its lookups
// end at once.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gtk {

// The libraries whose lookups are to come first: the start of their file names.
inline const std::vector<std::string_view> kLookupFirst{"libflite_cmu_time_awb.so"};

// An LD_PRELOAD list: current (the user's own list, first and unchanged), then the libraries
// loaded in this process whose file names start with one of names, by their full paths, in the
// order of names. A library not loaded here, or listed already, is left out.
std::string PreloadList(const std::vector<std::string_view>& names, std::string_view current);

}  // namespace velmora::gtk
