# Checks the include lines of the tree against the layers of the platform stand-in; run as a step
# of every build (cmake -DSOURCE_DIR=<tree> -P platform_layers.cmake), so that a wrong-way
# include fails the build even where the headers alone would compile.
#   - A file in a room of platform/ includes files of its own room and of the rooms below it.
#   - The public headers at the top of platform/ belong to a room too: win32.h, win32_files.h
#     (the data-file reads) and process_memory.h to win32; d3d8.h, d3d8_stats.h and
#     d3d8_testing.h to d3d8; d3dx8.h to d3dx8. A new public header is named here. Two
#     exceptions: win32.h also declares the base types (DWORD, BYTE, RECT, HRESULT) that every
#     interface is written in, so any room may include it; the shader room's code format and
#     declaration reader use the token values of d3d8.h, so shader may include that header.
#   - The program's own folders include only the public headers. Tests, benchmarks and fuzz
#     targets may drive a room directly.

cmake_minimum_required(VERSION 3.20)

set(rooms win32 gl shader d3d8 d3dx8)
set(below_win32 "")
set(below_gl "")
set(below_shader gl)
set(below_d3d8 win32 gl shader)
set(below_d3dx8 d3d8 win32 gl shader)
set(public_win32.h win32)
set(public_win32_files.h win32)
set(public_win32_resources.h win32)
set(public_process_memory.h win32)
set(public_d3d8.h d3d8)
set(public_d3d8_stats.h d3d8)
set(public_d3d8_testing.h d3d8)
set(public_d3dx8.h d3dx8)
set(extra_win32 win32.h)
set(extra_gl win32.h)
set(extra_shader win32.h d3d8.h)

set(faults "")

function(includes_of file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/[^\"]+\"")
  set(result "")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\"platform/([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND result ${included})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

foreach(room ${rooms})
  file(GLOB files ${SOURCE_DIR}/platform/${room}/*.cpp ${SOURCE_DIR}/platform/${room}/*.h)
  set(allowed ${room} ${below_${room}})
  foreach(file ${files})
    includes_of(${file} included_files)
    foreach(included ${included_files})
      if(included MATCHES "^([^/]+)/")
        set(owner ${CMAKE_MATCH_1})
        set(header "")
      else()
        set(owner "${public_${included}}")
        set(header ${included})
      endif()
      if(owner STREQUAL "")
        list(APPEND faults "${file}: platform/${included} belongs to no room")
      elseif(NOT owner IN_LIST allowed AND NOT (header AND header IN_LIST extra_${room}))
        list(APPEND faults "${file}: room ${room} may not include platform/${included} (room ${owner})")
      endif()
    endforeach()
  endforeach()
endforeach()

# Loose files at the top of platform/ other than the public headers have no room.
file(GLOB loose ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h)
foreach(file ${loose})
  get_filename_component(name ${file} NAME)
  if(NOT DEFINED public_${name})
    list(APPEND faults "${file}: belongs in a room of platform/")
  endif()
endforeach()

foreach(folder app ase camera image math model scene shader ui tools)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    includes_of(${file} included_files)
    foreach(included ${included_files})
      if(included MATCHES "/")
        list(APPEND faults "${file}: the program includes only the public headers of platform/, not platform/${included}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers of the platform stand-in:\n  ${text}")
endif()
