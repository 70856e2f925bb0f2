# Writes the engine's font family table from the database's font list:
#   cmake -DINPUT=data/font_ids.txt -DOUTPUT=font_family_table.cpp -P font_family_table.cmake
# Each listed id gets its class byte (0x02 monospaced, 0x08 sans serif, 0
# serif); every other entry stays 0 (serif). A malformed list stops the build.
cmake_minimum_required(VERSION 3.25)
set(class_serif 0)
set(class_sans 8)
set(class_mono 2)

file(STRINGS "${INPUT}" lines ENCODING UTF-8)
set(seen "")
foreach(i RANGE 0 470)
  set(byte_${i} 0)
endforeach()
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${INPUT}:${number}: want id | class | face")
  endif()
  list(GET fields 0 id)
  list(GET fields 1 class)
  string(STRIP "${id}" id)
  string(STRIP "${class}" class)
  if(NOT id MATCHES "^[0-9]+$" OR id LESS 1 OR id GREATER 470)
    message(FATAL_ERROR "${INPUT}:${number}: font id '${id}' is not 1 to 470")
  endif()
  if(id IN_LIST seen)
    message(FATAL_ERROR "${INPUT}:${number}: font id ${id} listed twice")
  endif()
  list(APPEND seen ${id})
  if(NOT DEFINED class_${class})
    message(FATAL_ERROR "${INPUT}:${number}: class '${class}' is not serif, sans or mono")
  endif()
  set(byte_${id} ${class_${class}})
endforeach()

get_filename_component(list_name "${INPUT}" NAME)
set(body "")
foreach(i RANGE 0 470)
  math(EXPR column "${i} % 16")
  if(column EQUAL 0)
    string(APPEND body "\n   ")
  endif()
  string(APPEND body " ${byte_${i}},")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from data/${list_name} by font_family_table.cmake; do not edit.
#include \"analysis/glyph_code_tables.h\"

namespace qel {

const uint8_t FontFamilyTable[kFontFamilyTableSize] = {${body}
};

}  // namespace qel
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
