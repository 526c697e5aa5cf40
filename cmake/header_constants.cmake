# The facts that the public headers hold, read from them once for the build:
# the version (and the DLL's), the least number of observations, the highest
# frequency, the split's workspace per row, the lanes' blocks, the values
# worth a thread, a request's failure words and the statuses.
# Everything else that needs them (the project's version, the soname, the
# Python package's _constants.py) takes them from here.
function(trendsplit_read_header_constants root)
  file(READ "${root}/include/trendsplit.h" main_header)
  file(READ "${root}/include/trendsplit_companion.h" companion_header)
  foreach(name VERSION_MAJOR VERSION_MINOR VERSION_PATCH DLL_VERSION_MAJOR DLL_VERSION_MINOR DLL_VERSION_PATCH
               MIN_COUNT)
    if(NOT main_header MATCHES "#define TRENDSPLIT_${name} ([0-9]+)u?\n")
      message(FATAL_ERROR "include/trendsplit.h does not define TRENDSPLIT_${name}")
    endif()
    set(TRENDSPLIT_${name} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endforeach()
  foreach(name MAX_FREQUENCY SPLIT_WORKSPACE_PER_ROW LANE_BLOCK LANE_STEP VALUES_A_THREAD FAILURE_WORDS)
    if(NOT companion_header MATCHES "#define TRENDSPLIT_${name} ([0-9]+)u?\n")
      message(FATAL_ERROR "include/trendsplit_companion.h does not define TRENDSPLIT_${name}")
    endif()
    set(TRENDSPLIT_${name} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endforeach()
  # The statuses, as Python assignments "NAME = value" of lower-case names,
  # and for R's constants the names alone.
  string(REGEX MATCHALL "TRENDSPLIT_[A-Z_]+ = [0-9]+" statuses "${main_header}${companion_header}")
  set(names "${statuses}")
  list(TRANSFORM names REPLACE "^(TRENDSPLIT_[A-Z_]+) = [0-9]+$" "\\1")
  set(TRENDSPLIT_CONSTANT_NAMES "${names}" PARENT_SCOPE)
  list(TRANSFORM statuses REPLACE "^TRENDSPLIT_([A-Z_]+) = ([0-9]+)$" "\\1 = \\2")
  list(TRANSFORM statuses TOLOWER)
  list(JOIN statuses "\n" statuses)
  set(TRENDSPLIT_STATUSES "${statuses}" PARENT_SCOPE)
  # The companion's functions, each as the Python package declares it to
  # ctypes: "name": ("result", ("argument", ...)), the types by kind
  # (int32, uint32, uint64, double, text, pointer, none).
  string(REGEX MATCHALL "TRENDSPLIT_EXPORT[^;(]*TRENDSPLIT_CALL[ \t\r\n]+[A-Za-z_0-9]+\\([^)]*\\)" declarations
         "${companion_header}")
  set(lines "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "TRENDSPLIT_EXPORT[ \t\r\n]+([^;(]*)TRENDSPLIT_CALL[ \t\r\n]+trendsplit_([A-Za-z_0-9]+)\\(([^)]*)\\)"
           found "${declaration}")
    set(result "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "[ \t\r\n]+" " " arguments "${CMAKE_MATCH_3}")
    string(REPLACE "," ";" arguments "${arguments}")
    trendsplit_ctypes_kind("${result}" result_kind)
    set(kinds "")
    foreach(argument IN LISTS arguments)
      string(STRIP "${argument}" argument)
      if(argument STREQUAL "" OR argument STREQUAL "void")
        continue()
      endif()
      trendsplit_ctypes_kind("${argument}" kind)
      string(APPEND kinds "\"${kind}\", ")
    endforeach()
    string(APPEND lines "    \"${name}\": (\"${result_kind}\", (${kinds})),\n")
  endforeach()
  set(TRENDSPLIT_DECLARATIONS "${lines}" PARENT_SCOPE)
endfunction()

# The ctypes kind of a C type as a declaration writes it (with or without
# the argument's name): text for a const char pointer, pointer for any
# other pointer (an array of texts included), else by the integer or
# floating type.
function(trendsplit_ctypes_kind text result)
  if(text MATCHES "const char \\*[ ]*const \\*" OR text MATCHES "char \\*\\*")
    set(kind pointer)
  elseif(text MATCHES "const char \\*")
    set(kind text)
  elseif(text MATCHES "\\*")
    set(kind pointer)
  elseif(text MATCHES "^[ ]*(const )?int32_t")
    set(kind int32)
  elseif(text MATCHES "^[ ]*(const )?uint32_t")
    set(kind uint32)
  elseif(text MATCHES "^[ ]*(const )?uint64_t")
    set(kind uint64)
  elseif(text MATCHES "^[ ]*(const )?double")
    set(kind double)
  elseif(text MATCHES "^[ ]*void")
    set(kind none)
  else()
    message(FATAL_ERROR "trendsplit_companion.h: no ctypes kind for '${text}'")
  endif()
  set(${result} ${kind} PARENT_SCOPE)
endfunction()

# Writes the Python package's _constants.py to `path`.
function(trendsplit_write_python_constants path)
  file(CONFIGURE OUTPUT "${path}" CONTENT [[
# Written by the build from include/trendsplit.h and include/trendsplit_companion.h; not edited by hand.
version = "@PROJECT_VERSION@"
min_count = @TRENDSPLIT_MIN_COUNT@
max_frequency = @TRENDSPLIT_MAX_FREQUENCY@
split_workspace_per_row = @TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW@
lane_block = @TRENDSPLIT_LANE_BLOCK@
lane_step = @TRENDSPLIT_LANE_STEP@
values_a_thread = @TRENDSPLIT_VALUES_A_THREAD@
failure_words = @TRENDSPLIT_FAILURE_WORDS@

# Statuses of the library and its companion.
@TRENDSPLIT_STATUSES@

# The companion's functions without their prefix, as its header declares
# them: (result, arguments), each a ctypes kind.
declarations = {
@TRENDSPLIT_DECLARATIONS@}
]] @ONLY)
endfunction()

# cmake -DROOT=DIR -P cmake/header_constants.cmake prints the version, for
# build scripts that need it before any build (python/setup.py); with
# -DPRINT=r-constants, the C initialisers of every named constant of the
# headers for the R package's constants() (its configure writes them).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  trendsplit_read_header_constants("${ROOT}")
  if(PRINT STREQUAL "r-constants")
    set(text "/* Written by configure from the library's headers; not edited by hand. */\n")
    string(APPEND text "#define TRENDSPLIT_R_CONSTANTS \\\n")
    foreach(name IN LISTS TRENDSPLIT_CONSTANT_NAMES)
      string(REGEX REPLACE "^TRENDSPLIT_" "" short "${name}")
      string(TOLOWER "${short}" short)
      string(APPEND text "    {\"${short}\", ${name}}, \\\n")
    endforeach()
    string(APPEND text "    {\"min_count\", (int)TRENDSPLIT_MIN_COUNT}\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${text}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                    "${TRENDSPLIT_VERSION_MAJOR}.${TRENDSPLIT_VERSION_MINOR}.${TRENDSPLIT_VERSION_PATCH}")
  endif()
endif()
