# Writes the manual page of mst_analysis from its --help text, compressed as
# Debian installs manual pages:
#   cmake -DPROGRAM=path/to/mst_analysis -DVERSION=8.0 -DOUTPUT=build/mst_analysis.1 -P ManPage.cmake
# makes OUTPUT.gz. The help text's first line is the synopsis, its first
# paragraph the description, each heading ("Exit status:") a section, and the
# rest is kept line for line, as the program prints it.
foreach(var PROGRAM VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: -D${var}=... is missing")
  endif()
endforeach()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ManPage.cmake: '${PROGRAM} --help' failed (${status})")
endif()

# Text as roff prints it: backslashes and minus signs escaped, the two
# non-ASCII signs of the help text named, a line that would read as a
# request (leading dot or quote) guarded.
function(roff_text text out)
  string(REPLACE "@LB@" "[" text "${text}")
  string(REPLACE "@RB@" "]" text "${text}")
  string(REPLACE "@SC@" ";" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "µ" "\\(mc" text "${text}")
  string(REPLACE "‰" "\\[u2030]" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Brackets and semicolons would bend the list of lines: kept aside until each
# line is written.
string(REPLACE "[" "@LB@" help "${help}")
string(REPLACE "]" "@RB@" help "${help}")
string(REPLACE ";" "@SC@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(page ".TH MST_ANALYSIS 1 \"\" \"mst_analysis ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n")
string(APPEND page "mst_analysis \\- MicroScale Thermophoresis binding analysis (Kd fits, figures, group comparison)\n")
set(part synopsis)
foreach(line IN LISTS lines)
  if(part STREQUAL "synopsis")
    string(REGEX REPLACE "^Usage: " "" line "${line}")
    roff_text("${line}" line)
    string(APPEND page ".SH SYNOPSIS\n${line}\n.SH DESCRIPTION\n")
    set(part blank_before_description)
  elseif(part STREQUAL "blank_before_description")
    set(part description)
  elseif(part STREQUAL "description")
    if(line STREQUAL "")
      set(part body)
    else()
      roff_text("${line}" line)
      string(APPEND page "${line}\n")
    endif()
  elseif(line MATCHES "^[A-Z][^ ].*:$")
    string(REGEX REPLACE ":$" "" heading "${line}")
    string(TOUPPER "${heading}" heading)
    if(part STREQUAL "section")
      string(APPEND page ".fi\n")
    endif()
    string(APPEND page ".SH ${heading}\n.nf\n")
    set(part section)
  elseif(line STREQUAL "")
    string(APPEND page ".sp\n")
  else()
    roff_text("${line}" line)
    string(APPEND page "${line}\n")
  endif()
endforeach()
if(part STREQUAL "section")
  string(APPEND page ".fi\n")
endif()
# No section ends in an empty line (the help text ends with a newline).
string(REGEX REPLACE "\\.sp\n\\.fi\n$" ".fi\n" page "${page}")
string(REPLACE ".sp\n.fi\n.SH" ".fi\n.SH" page "${page}")

file(WRITE "${OUTPUT}" "${page}")
execute_process(COMMAND gzip -9nf "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ManPage.cmake: gzip ${OUTPUT} failed")
endif()
