# Checks the include lines of the tree against the layers of its libraries; run as a step of
# every build (cmake -DSOURCE_DIR=<tree> -DTABLE=<layers_table.cmake> -P platform_layers.cmake),
# so that a wrong-way include fails the build even where the headers alone would compile. The
# table, written by the top CMakeLists.txt, gives every library's folder and the folders of all
# the libraries it links; a folder includes files of its own and of those folders only.
#   - The rooms of the platform stand-in (platform/win32, gl, shader, d3d8, d3dx8) are folders
#     of their own. The public headers at the top of platform/ belong to a room: win32.h,
#     win32_files.h (the data-file reads), win32_resources.h, process_memory.h and environment.h
#     (the environment's switches) to win32;
#     d3d8.h, d3d8_stats.h and d3d8_testing.h to d3d8; d3dx8.h to d3dx8. A new public header is
#     named here. Two exceptions: win32.h also declares the base types (DWORD, BYTE, RECT,
#     HRESULT) that every interface is written in, so any room may include it; the shader room's
#     code format and declaration reader use the token values of d3d8.h, so shader may include
#     that header.
#   - The browser form differs from the desktop in files of its own only: NAME_browser.cpp or
#     NAME_browser.h beside NAME.cpp or NAME.h (the build picks one of the two), or behind the
#     capabilities of platform/gl/api.h. No other file names __EMSCRIPTEN__.
#   - The program's own folders include only the public headers of platform/. Tests, benchmarks
#     and fuzz targets may drive a room directly; app/main and tools are held to that rule alone.

cmake_minimum_required(VERSION 3.20)

include(${TABLE})
set(public_win32.h win32)
set(public_win32_files.h win32)
set(public_win32_resources.h win32)
set(public_process_memory.h win32)
set(public_environment.h win32)
set(public_d3d8.h d3d8)
set(public_d3d8_stats.h d3d8)
set(public_d3d8_testing.h d3d8)
set(public_d3dx8.h d3dx8)
# Public headers a folder may include beyond its layers.
set(extra_platform/shader d3d8.h)

set(faults "")

function(includes_of file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(result "")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND result ${included})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The folder an included path belongs to (the longest folder of the table it lies in, or the room
# of a public header), or empty for a path outside every folder; `public` is set for a header at
# the top of platform/.
function(folder_of included out public)
  set(${public} "" PARENT_SCOPE)
  if(included MATCHES "^platform/([^/]+)$")
    set(${public} ${CMAKE_MATCH_1} PARENT_SCOPE)
    if(DEFINED public_${CMAKE_MATCH_1})
      set(${out} platform/${public_${CMAKE_MATCH_1}} PARENT_SCOPE)
    else()
      set(${out} "platform/?" PARENT_SCOPE)
    endif()
    return()
  endif()
  set(best "")
  foreach(folder ${layer_folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" bestLength)
    if(included MATCHES "^${folder}/" AND length GREATER bestLength)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

foreach(folder ${layer_folders})
  file(GLOB files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  set(allowed ${folder} ${below_${folder}})
  foreach(file ${files})
    includes_of(${file} included_files)
    foreach(included ${included_files})
      folder_of(${included} owner header)
      if(owner STREQUAL "platform/?")
        list(APPEND faults "${file}: ${included} belongs to no room")
      elseif(owner STREQUAL "" OR owner IN_LIST allowed)
        continue()
      elseif(header STREQUAL "win32.h" OR (header AND header IN_LIST extra_${folder}))
        continue()
      else()
        list(APPEND faults "${file}: ${folder} may not include ${included} (${owner}), which its library does not link")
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
      if(included MATCHES "^platform/.*/")
        list(APPEND faults "${file}: the program includes only the public headers of platform/, not ${included}")
      endif()
    endforeach()
  endforeach()
endforeach()

set(browser_token "__EMSCRIPTEN__")
foreach(folder platform app ase camera image math model scene shader ui tools tests bench fuzz)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cc)
  foreach(file ${files})
    if(file MATCHES "_browser\\.(cpp|h)$")
      continue()
    endif()
    file(STRINGS ${file} mentions REGEX "${browser_token}")
    if(mentions)
      list(APPEND faults "${file}: the browser's difference belongs in a NAME_browser.cpp or NAME_browser.h file beside it, or behind platform/gl/api.h, not behind ${browser_token} in a shared file")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers of the libraries:\n  ${text}")
endif()
