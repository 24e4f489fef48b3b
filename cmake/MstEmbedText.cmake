# mst_embed_text(<target> <input file> <header> <name>)
# Makes the bytes of a text file of the source tree (a style sheet, a script)
# part of <target>: at build time <header> (a path under the build folder's
# generated/ include root, e.g. "run/overview/page_css.hpp") is written with
#   inline constexpr std::string_view <name>
# holding the file's bytes exactly, line ends and final newline included.
# Editing the file regenerates the header and rebuilds what includes it.
#
# Run as a script (cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P this file),
# it writes that header.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixteen bytes a line, so that the header stays readable.
  set(bytes "")
  set(at 0)
  while(at LESS hex_length)
    string(SUBSTRING "${hex}" ${at} 32 line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," line "${line}")
    string(APPEND bytes "    ${line}\n")
    math(EXPR at "${at} + 32")
  endwhile()
  get_filename_component(input_name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}"
    "// Generated at build time from ${input_name}; edit that file, not this one.\n"
    "#pragma once\n#include <string_view>\n\nnamespace mst::embedded {\n\n"
    "inline constexpr char ${NAME}_bytes[] = {\n${bytes}    '\\0'};\n"
    "inline constexpr std::string_view ${NAME}{${NAME}_bytes, ${size}};\n\n}  // namespace mst::embedded\n")
  return()
endif()

set(MST_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mst_embed_text target input header name)
  set(output ${CMAKE_BINARY_DIR}/generated/${header})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name} -P ${MST_EMBED_TEXT_SCRIPT}
    DEPENDS ${input} ${MST_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
