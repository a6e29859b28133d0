# Turns the button icons into constant byte arrays, each with its length:
#   cmake -DRES_DIR=<dir of the PNG files> -DOUT_DIR=<dir> -P EmbedIcons.cmake
# writes OUT_DIR/FocalithIcons.h and OUT_DIR/FocalithIcons.cpp, rewriting a file only when its
# text changes so that nothing is rebuilt needlessly.

# file:array name:what it shows
set(icons
    "prev.png:kPrevIconPng:arrow pointing left"
    "remove.png:kRemoveIconPng:diagonal cross"
    "next.png:kNextIconPng:arrow pointing right")

set(header "// Generated from res/ by cmake/EmbedIcons.cmake at build time; do not edit.\n")
string(APPEND header "// The button icons: 24 x 24 PNG files with alpha, each with its length in bytes.\n")
string(APPEND header "#pragma once\n\n#include <cstddef>\n\n")
set(source "// Generated from res/ by cmake/EmbedIcons.cmake at build time; do not edit.\n")
string(APPEND source "#include \"FocalithIcons.h\"\n")

# CMake's expressions know no repetition count: 16 bytes a line, spelt out.
set(line_of_bytes "")
foreach(i RANGE 15)
    string(APPEND line_of_bytes "0x[0-9a-f][0-9a-f],")
endforeach()

foreach(icon IN LISTS icons)
    string(REPLACE ":" ";" fields "${icon}")
    list(GET fields 0 file)
    list(GET fields 1 name)
    list(GET fields 2 shows)

    file(READ "${RES_DIR}/${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")

    string(APPEND header "// res/${file}: ${shows}\n")
    string(APPEND header "extern const unsigned char ${name}[];\n")
    string(APPEND header "extern const std::size_t ${name}Size;\n")
    string(APPEND source "\n// res/${file}: ${shows}\n")
    string(APPEND source "extern const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
    string(APPEND source "extern const std::size_t ${name}Size = ${size};\n")
endforeach()

foreach(out FocalithIcons.h FocalithIcons.cpp)
    if(out MATCHES "\\.h$")
        set(text "${header}")
    else()
        set(text "${source}")
    endif()
    file(WRITE "${OUT_DIR}/${out}.new" "${text}")
    file(COPY_FILE "${OUT_DIR}/${out}.new" "${OUT_DIR}/${out}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUT_DIR}/${out}.new")
endforeach()
