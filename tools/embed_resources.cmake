# Turns files into a C++ source holding their bytes as a resource table.
#   cmake -DOUTPUT=out.cpp -DRESOURCES="NAME=path|NAME=path" -P embed_resources.cmake
# The source defines `const TResourceTable& EmbeddedResources()` (app/embedded_resources.h).
if(NOT OUTPUT OR NOT RESOURCES)
    message(FATAL_ERROR "embed_resources: OUTPUT and RESOURCES are required")
endif()

string(REPLACE "|" ";" pairs "${RESOURCES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(pair IN LISTS pairs)
    string(FIND "${pair}" "=" eq)
    if(eq LESS 1)
        message(FATAL_ERROR "embed_resources: '${pair}' is not NAME=path")
    endif()
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 path)
    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Forty bytes a line.
    string(REGEX REPLACE "((0x..,){40})" "\\1\n    " bytes "${bytes}")
    # A trailing zero keeps an empty file's array legal; the size leaves it out.
    string(APPEND arrays "const unsigned char kResource${index}[] = {\n    ${bytes}0x00};\n")
    string(APPEND entries "    {\"${name}\", kResource${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from the resources folder by tools/embed_resources.cmake; do not edit.\n")
string(APPEND text "#include \"app/embedded_resources.h\"\n\nnamespace {\n\n${arrays}\n")
string(APPEND text "const TResourceEntry kEntries[] = {\n${entries}};\n\n")
string(APPEND text "const TResourceTable kTable = {kEntries, ${index}};\n\n} // namespace\n\n")
string(APPEND text "const TResourceTable& EmbeddedResources() { return kTable; }\n")

# Rewrite only on change, so that dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
