# Turns a data file into a C++ source that defines it as a string_view, so the
# program carries the file without reading it at run time.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P Embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}"
"#include <string_view>\n"
"namespace lumarsel {\n"
"static const char ${SYMBOL}_data[] = {${bytes} 0};\n"
"std::string_view ${SYMBOL}() { return std::string_view(${SYMBOL}_data, ${size}); }\n"
"} // namespace lumarsel\n")
