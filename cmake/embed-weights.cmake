# Writes the network weights (strong/weights/<rule>.lnn) into one C++ source, so that every
# build (native, Windows, WebAssembly) carries them without a file beside the program.
# Run as: cmake -DWEIGHTS_DIR=... -DOUTPUT=... -P embed-weights.cmake
set(RULES freestyle standard renju)
set(text "// Generated from strong/weights/*.lnn by cmake/embed-weights.cmake: do not edit.\n")
string(APPEND text "#include \"network/embedded_weights.h\"\n\nnamespace lumo::network {\n\n")
foreach(rule IN LISTS RULES)
  file(READ ${WEIGHTS_DIR}/${rule}.lnn hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  # Lines of 32 bytes keep the generated file readable by an editor.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" hex "${hex}")
  string(APPEND text "static const unsigned char ${rule}Bytes[${bytes}] = {\n${hex}};\n\n")
endforeach()
string(APPEND text "const EmbeddedWeights EMBEDDED_WEIGHTS[3] = {\n")
foreach(rule IN LISTS RULES)
  string(APPEND text "    {\"${rule}\", ${rule}Bytes, sizeof ${rule}Bytes},\n")
endforeach()
string(APPEND text "};\n\n}  // namespace lumo::network\n")
file(WRITE ${OUTPUT} "${text}")
