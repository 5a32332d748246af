# The zip a school unpacks into a course folder: start.exe, the Ruffle player's files in
# ruffle\, and a short README.txt.
#   cmake -DSTART=start.exe -DRUFFLE_DIR=DIR -DREADME=README.txt [-DSTRIP=strip] -DOUT=ZIP
#         -P course_zip.cmake
foreach(input START RUFFLE_DIR README OUT)
  if(NOT ${input})
    message(FATAL_ERROR "course_zip.cmake needs -D${input}=...")
  endif()
endforeach()
# Ruffle's scripts, chunks and WebAssembly, and its licences; not its source maps.
file(GLOB ruffle ${RUFFLE_DIR}/*.js ${RUFFLE_DIR}/*.wasm ${RUFFLE_DIR}/LICENSE_*)
if(NOT ruffle)
  message(FATAL_ERROR "No Ruffle files in ${RUFFLE_DIR}: run scripts/setup (npm ci)")
endif()
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/ruffle)
file(COPY_FILE ${START} ${stage}/start.exe)
if(STRIP)
  execute_process(COMMAND ${STRIP} ${stage}/start.exe COMMAND_ERROR_IS_FATAL ANY)
endif()
file(COPY ${ruffle} DESTINATION ${stage}/ruffle)
file(COPY_FILE ${README} ${stage}/README.txt)
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip start.exe ruffle README.txt
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
