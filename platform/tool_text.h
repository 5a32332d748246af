#pragma once
// What a command-line tool takes and prints: UTF-8 text, whatever the system's code pages.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The arguments after the program's name, in UTF-8. Windows builds the narrow argv in the ANSI
// code page, with "?" for what that cannot hold, so there they come from the wide command line.
std::vector<std::string> ToolArguments(int argc, char** argv);

// Writes UTF-8 text to stdout or stderr. A Windows console shows its characters whatever its code
// page; a pipe or a file gets the bytes as they are, line ends untranslated, as on Linux.
void WriteText(std::FILE* stream, std::string_view utf8);

}  // namespace velmora
