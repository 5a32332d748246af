# Writes OUTPUT, a C++ source with the bytes of each of FILES (a ;-list) as
#   extern const velmora::EmbeddedFile NAME[]; extern const std::size_t NAMECount;
# Run as: cmake -DOUTPUT=... -DNAME=... -DFILES=... -P EmbedFiles.cmake
set(body "")
set(table "")
set(index 0)
foreach(file ${FILES})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes
         "${bytes}")
  file(SIZE ${file} size)
  string(APPEND body "const unsigned char data${index}[] = {\n${bytes}};\n")
  string(APPEND table "    {data${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
     "// Made by cmake/EmbedFiles.cmake from the build's files; not to be edited.\n"
     "#include \"platform/embedded_file.h\"\n\n"
     "namespace velmora {\n"
     "namespace {\n${body}}  // namespace\n"
     "extern const EmbeddedFile ${NAME}[] = {\n${table}};\n"
     "extern const std::size_t ${NAME}Count = ${index};\n}  // namespace velmora\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
