# Version information for a Windows program (the file's properties in Explorer), and for
# start.exe the icon the Linux package uses and the application manifest.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELMORA_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(VELMORA_FILE_VERSION_COMMAS
    ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)

set(VELMORA_ICON ${CMAKE_BINARY_DIR}/velmora.ico)
set(icon_sizes 16 24 32 48 64 128 256)
list(TRANSFORM icon_sizes PREPEND ${PROJECT_SOURCE_DIR}/package/icons/velmora- OUTPUT_VARIABLE
     icon_pngs)
list(TRANSFORM icon_pngs APPEND .png)
add_custom_command(OUTPUT ${VELMORA_ICON}
                   COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/package/windows/make_icon.py
                           ${VELMORA_ICON} ${icon_pngs}
                   DEPENDS ${PROJECT_SOURCE_DIR}/package/windows/make_icon.py ${icon_pngs}
                   VERBATIM)
add_custom_target(velmora_icon DEPENDS ${VELMORA_ICON})

# velmora_windows_resources(TARGET NAME "start.exe" DESCRIPTION "..." [PROGRAM_WINDOW])
# PROGRAM_WINDOW: the icon and the manifest too.
function(velmora_windows_resources target)
  cmake_parse_arguments(arg "PROGRAM_WINDOW" "NAME;DESCRIPTION" "" ${ARGN})
  set(VELMORA_RC_NAME ${arg_NAME})
  set(VELMORA_RC_DESCRIPTION ${arg_DESCRIPTION})
  set(VELMORA_RC_EXTRA "")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  if(arg_PROGRAM_WINDOW)
    configure_file(${PROJECT_SOURCE_DIR}/package/windows/start.manifest.in ${dir}/program.manifest
                   @ONLY)
    # Icon 1, the one the form's window class takes; the manifest as resource 1 of type 24.
    set(VELMORA_RC_EXTRA "1 ICON \"${VELMORA_ICON}\"\n1 24 \"${dir}/program.manifest\"")
    add_dependencies(${target} velmora_icon)
    set_source_files_properties(${dir}/program.rc PROPERTIES OBJECT_DEPENDS
                                "${VELMORA_ICON};${dir}/program.manifest")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/package/windows/program.rc.in ${dir}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/program.rc)
endfunction()
