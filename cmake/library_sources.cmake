# How the library and its companion are compiled: their sources and the
# flags their arithmetic depends on, written once. The CMake build includes
# this file; the builds outside CMake (the R package, the Octave and MATLAB
# function, the binding tests' reference program) ask it in script mode:
#
#   cmake -DPRINT=sources -P cmake/library_sources.cmake   one source a line
#   cmake -DPRINT=headers -P cmake/library_sources.cmake   the private headers
#   cmake -DPRINT=flags -P cmake/library_sources.cmake     the compile flags
#   cmake -DPRINT=matlab -P cmake/library_sources.cmake    MATLAB's mex command
#
# The flags are those of the processor that runs the script (uname -m).

# By concern: core (trendsplit() and its arithmetic), split (the whole
# split of a table: spans, lanes, workspace, the one-sided trend, gaps),
# rules (weights, flags, dates, words), measures (how sure the trend is, the
# weight the data choose, bands), request (one request, its rule book and
# the method slot) and methods (the methods a request brings).
set(TRENDSPLIT_LIBRARY_SOURCES src/core/trendsplit.cpp)
set(TRENDSPLIT_COMPANION_SOURCES
    src/split/split.cpp src/split/split_rows.cpp src/split/columns.cpp src/split/lanes.cpp src/split/workspace.cpp
    src/split/one_sided.cpp src/split/gaps.cpp
    src/rules/rules.cpp src/rules/smoothing_weight.cpp src/rules/dates.cpp src/rules/text.cpp
    src/measures/smoother.cpp src/measures/weight_search.cpp src/measures/table_bands.cpp
    src/request/request.cpp src/request/method_columns.cpp
    src/methods/smoother_method.cpp src/methods/boosted_smoother.cpp src/methods/regression_filter.cpp
    src/methods/band_pass.cpp)
set(TRENDSPLIT_PRIVATE_HEADERS src/core/penalty_system.hpp src/core/weighted_system.hpp src/core/portable_math.hpp
    src/split/lanes.hpp src/split/columns.hpp src/rules/text.hpp src/request/method_slot.hpp
    src/methods/least_squares.hpp src/methods/boosted_smoother.hpp common/huge_pages.hpp common/decimal_text.hpp)

# Strict binary64: no fused multiply-add contraction, and SSE2 arithmetic
# instead of the x87 unit on 32-bit x86, so every build rounds alike. No
# exceptions or run-time type information cross the C interface.
function(trendsplit_arithmetic_flags processor pointer_bytes result)
  set(flags -ffp-contract=off -fno-exceptions -fno-rtti)
  if(pointer_bytes EQUAL 4 AND processor MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
    list(APPEND flags -msse2 -mfpmath=sse)
  endif()
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

# What the objects that ship are compiled with beyond the arithmetic: only
# the entry points are visible, and the headers mark them for export.
set(TRENDSPLIT_VISIBILITY_FLAGS -fvisibility=hidden -fvisibility-inlines-hidden)
set(TRENDSPLIT_LIBRARY_DEFINITION TRENDSPLIT_BUILDING_LIBRARY)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(SET CMP0054 NEW)
  cmake_host_system_information(RESULT pointer_bytes QUERY IS_64BIT)
  if(pointer_bytes)
    set(pointer_bytes 8)
  else()
    set(pointer_bytes 4)
  endif()
  trendsplit_arithmetic_flags("${CMAKE_HOST_SYSTEM_PROCESSOR}" ${pointer_bytes} arithmetic)
  set(all_flags ${arithmetic} ${TRENDSPLIT_VISIBILITY_FLAGS} -D${TRENDSPLIT_LIBRARY_DEFINITION})
  set(source_list ${TRENDSPLIT_LIBRARY_SOURCES} ${TRENDSPLIT_COMPANION_SOURCES})
  if(PRINT STREQUAL "sources")
    list(JOIN source_list "\n" text)
  elseif(PRINT STREQUAL "headers")
    list(JOIN TRENDSPLIT_PRIVATE_HEADERS "\n" text)
  elseif(PRINT STREQUAL "flags")
    list(JOIN all_flags " " text)
  elseif(PRINT STREQUAL "matlab")
    # MATLAB's mex with GCC or Clang, run from the project's top folder. Its
    # flags reach the gateway too, which must stay visible: no visibility
    # flags there.
    list(JOIN arithmetic " " flag_text)
    string(APPEND flag_text " -D${TRENDSPLIT_LIBRARY_DEFINITION}")
    list(JOIN source_list " " source_text)
    set(text "mex -R2018a CXXFLAGS='$CXXFLAGS -std=c++17 ${flag_text}' -Iinclude -Isrc -Icommon "
             "octave/trendsplit_mex.cpp ${source_text} -output trendsplit")
    string(JOIN "" text ${text})
  else()
    message(FATAL_ERROR "cmake -DPRINT=sources|headers|flags|matlab -P cmake/library_sources.cmake")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
endif()
