# Emits the store key as a byte list, so that no quoting or escaping of the key can go wrong.
string(HEX "${VELMORA_STORE_KEY}" _velmora_key_hex)
string(REGEX REPLACE "(..)" "'\\\\x\\1'," _velmora_key_bytes "${_velmora_key_hex}")
set(VELMORA_STORE_KEY_BYTES "${_velmora_key_bytes}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/store_key.h.in
               ${CMAKE_BINARY_DIR}/generated/velmora/store_key.h @ONLY)
add_library(velmora_store_key INTERFACE)
target_include_directories(velmora_store_key INTERFACE ${CMAKE_BINARY_DIR}/generated)
