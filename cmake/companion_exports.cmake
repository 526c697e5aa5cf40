# The companion's export lists, written from its header, where each exported
# function is declared once (TRENDSPLIT_EXPORT type TRENDSPLIT_CALL name(...)):
# the linker's version script, and the DLL's module definition with each
# function's 32-bit __stdcall decoration (NAME@BYTES, the bytes of its
# arguments: 8 for a double or a 64-bit integer, 4 for anything else).
function(trendsplit_companion_exports header map_file def_file stdcall)
  file(READ "${header}" text)
  string(REGEX MATCHALL "TRENDSPLIT_EXPORT[^;(]*TRENDSPLIT_CALL[ \t\r\n]+[A-Za-z_0-9]+\\([^)]*\\)" declarations
         "${text}")
  set(names "")
  set(definitions "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "TRENDSPLIT_CALL[ \t\r\n]+([A-Za-z_0-9]+)\\(([^)]*)\\)" found "${declaration}")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[ \t\r\n]+" " " arguments "${CMAKE_MATCH_2}")
    string(REPLACE "," ";" arguments "${arguments}")
    set(bytes 0)
    foreach(argument IN LISTS arguments)
      string(STRIP "${argument}" argument)
      if(argument STREQUAL "" OR argument STREQUAL "void")
        continue()
      endif()
      if(NOT argument MATCHES "\\*" AND argument MATCHES "^(const )?(double|uint64_t|int64_t) ")
        math(EXPR bytes "${bytes} + 8")
      else()
        math(EXPR bytes "${bytes} + 4")
      endif()
    endforeach()
    string(APPEND names "        ${name};\n")
    if(stdcall)
      string(APPEND definitions "    ${name}@${bytes}\n")
    else()
      string(APPEND definitions "    ${name}\n")
    endif()
  endforeach()
  if(names STREQUAL "")
    message(FATAL_ERROR "${header} declares no exported function")
  endif()
  file(WRITE "${map_file}" "{\n    global:\n${names}    local: *;\n};\n")
  file(WRITE "${def_file}"
       "; Exports of trendsplit_companion.dll, by plain name, written from its header. On 32-bit\n"
       "; Windows each is a __stdcall function whose decorated name (NAME@BYTES) the linker\n"
       "; exports undecorated (--kill-at).\nLIBRARY trendsplit_companion.dll\nEXPORTS\n${definitions}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
endfunction()
