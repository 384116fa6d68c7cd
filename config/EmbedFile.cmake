# cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<include> -DFUNCTION=<name> -P EmbedFile.cmake
# Writes a C++ source whose function vesk::config::<name>() returns the bytes of INPUT.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Sixteen bytes a line (CMake's expressions have no repeat count).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(inputName ${INPUT} NAME)
file(WRITE ${OUTPUT}
"// Generated from ${inputName} when the program is built; edit that file instead.
#include \"${HEADER}\"

namespace vesk::config {
namespace {
const unsigned char kBytes[${size} + 1] = {
    ${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }

}  // namespace vesk::config
")
