# Pads a built stub with zeros to SIZE bytes and writes it to OUT as a C++ byte array named
# SYMBOL. Fails when the stub does not fit.
file(SIZE "${STUB}" actual)
if(actual GREATER SIZE)
  message(FATAL_ERROR "The self-extractor stub ${STUB} is ${actual} bytes: it must fit in ${SIZE} bytes.")
endif()
file(READ "${STUB}" hex HEX)
get_filename_component(stubName "${STUB}" NAME)
math(EXPR missing "${SIZE} - ${actual}")
string(REPEAT "00" ${missing} zeros)
string(APPEND hex "${zeros}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${stubName} (${actual} bytes, padded to ${SIZE}).\n"
  "#include \"archives/sfx/StubImages.h\"\n\n"
  "namespace tarnwick::archives::sfx {\n"
  "extern const unsigned char ${SYMBOL}[${SIZE}] = {\n${bytes}};\n"
  "extern const long long ${SYMBOL}_used = ${actual};\n"
  "} // namespace tarnwick::archives::sfx\n")
file(RENAME "${OUT}.tmp" "${OUT}")
