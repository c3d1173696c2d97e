# The build's layer check (cmake/platform_layers.cmake) run on small scratch trees: each case is
# one file, the outcome the check must give, and for a refusal the file it must name.
# cmake -DCHECK=<platform_layers.cmake> -DSCRATCH=<scratch folder> -P layer_check_test.cmake

cmake_minimum_required(VERSION 3.20)

set(browser_token "__EMSCRIPTEN__")
# file | text | pass or refuse
set(cases
  "platform/gl/api_browser.cpp|#if defined(${browser_token})|pass"
  "platform/gl/gl_header_browser.h|// ${browser_token} is set|pass"
  "platform/d3d8/draw.cpp|#if defined(${browser_token})|refuse"
  "platform/gl/api.h|#ifdef ${browser_token}|refuse"
  "tests/platform/d3d8/draw_test.cpp|#if !defined(${browser_token})|refuse"
  "scene/frame.cpp|int frames = ${browser_token}|refuse"
  "platform/gl/state_cache.cpp|#include \"platform/d3d8/device.h\"|refuse"
  "platform/d3d8/draw.cpp|#include \"platform/gl/state_cache.h\"|pass")

set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  file(REMOVE_RECURSE ${SCRATCH})
  file(WRITE ${SCRATCH}/table.cmake
    "list(APPEND layer_folders platform/gl platform/d3d8)\nset(below_platform/gl)\nset(below_platform/d3d8 platform/gl)\n")
  file(WRITE ${SCRATCH}/tree/${path} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH}/tree -DTABLE=${SCRATCH}/table.cmake -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "pass" AND NOT status EQUAL 0)
    list(APPEND failures "${path} (${text}) was refused:\n${output}")
  elseif(expected STREQUAL "refuse" AND status EQUAL 0)
    list(APPEND failures "${path} (${text}) passed the check")
  elseif(expected STREQUAL "refuse")
    string(REPLACE "\n" "" flat "${output}")
    string(FIND "${flat}" "${path}" named)
    if(named EQUAL -1)
      list(APPEND failures "${path} (${text}) was refused without naming the file:\n${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
