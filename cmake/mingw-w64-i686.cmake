# Cross-building start.exe for 32-bit Windows with mingw-w64: a 32-bit process loads a 32-bit
# Flash control, and runs on 32-bit Windows 10.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELMORA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
