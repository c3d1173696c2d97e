# The browser build (emcmake cmake ... with KALVEX_WEB_DEPS pointing at what tools/web_deps.sh
# built): the libraries the desktop build finds with pkg-config stand here as targets of the same
# names, so the library graph above is the same for both. WebGL2 comes with emscripten's GL.
set(KALVEX_WEB_DEPS "" CACHE PATH "SDL2, libjpeg-turbo, zlib and libpng built for the browser (tools/web_deps.sh)")
set(KALVEX_WEB_OUTPUT "${CMAKE_BINARY_DIR}/site" CACHE PATH "Where the page, program and data are written")
set(KALVEX_WEB_PROBES "${CMAKE_BINARY_DIR}/probes" CACHE PATH "Where the browser tests' device probes are written")
if(NOT KALVEX_WEB_DEPS OR NOT EXISTS "${KALVEX_WEB_DEPS}/lib/libSDL2.a" OR NOT EXISTS "${KALVEX_WEB_DEPS}/lib/libpng.a")
  message(FATAL_ERROR "The browser build needs KALVEX_WEB_DEPS: run ./web.sh build")
endif()

# pkg-config sees only what was built for the browser, never the machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${KALVEX_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE "${KALVEX_WEB_DEPS}/include/SDL2")
target_link_libraries(PkgConfig::SDL2 INTERFACE "${KALVEX_WEB_DEPS}/lib/libSDL2.a")
add_library(PkgConfig::EPOXY INTERFACE IMPORTED)
add_library(JPEG::JPEG INTERFACE IMPORTED)
target_include_directories(JPEG::JPEG INTERFACE "${KALVEX_WEB_DEPS}/include")
target_link_libraries(JPEG::JPEG INTERFACE "${KALVEX_WEB_DEPS}/lib/libjpeg.a")
add_library(PNG::PNG INTERFACE IMPORTED)
target_include_directories(PNG::PNG INTERFACE "${KALVEX_WEB_DEPS}/include")
target_link_libraries(PNG::PNG INTERFACE "${KALVEX_WEB_DEPS}/lib/libpng.a" "${KALVEX_WEB_DEPS}/lib/libz.a")
# stb is headers only: the machine's copy serves both builds.
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The program as a page: kalvex.js and kalvex.wasm, data/ and Shaders/ packed into kalvex.data,
# and the page itself, all in KALVEX_WEB_OUTPUT.
#  - The message loop waits for the next animation frame each time its queue runs dry (the
#    stand-in's PeekMessage): only that one path unwinds and rewinds, so indirect calls are left
#    uninstrumented.
#  - The runtime ends when main returns; the page hears of it through Module.onExit.
#  - The page's panel reads the controls' state and shows the volumes through the two entries
#    of app/page_controls.cpp.
function(kalvex_web_program target)
  set(flags
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
    -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1 "-sASYNCIFY_IMPORTS=['kalvexAwaitFrame']"
    -sEXIT_RUNTIME=1 -sENVIRONMENT=web
    "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','addRunDependency','removeRunDependency','UTF8ToString']"
    "-sEXPORTED_FUNCTIONS=['_main','_kalvexControls','_kalvexToggleVolumes']"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/data"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/Shaders@/Shaders")
  target_link_options(${target} PRIVATE ${flags})
  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${KALVEX_WEB_OUTPUT}"
    LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/index.html;${CMAKE_SOURCE_DIR}/web/page.js;${CMAKE_SOURCE_DIR}/web/model_files.js;${CMAKE_SOURCE_DIR}/web/controls.js")
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/* ${CMAKE_SOURCE_DIR}/Shaders/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${packed}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/web/index.html" "${CMAKE_SOURCE_DIR}/web/page.js"
            "${CMAKE_SOURCE_DIR}/web/model_files.js" "${CMAKE_SOURCE_DIR}/web/controls.js" "${KALVEX_WEB_OUTPUT}/")
endfunction()

# A program of the browser tests that drives the device in a page of its own (the test writes the
# page: a canvas, and the program's printed lines kept), written to KALVEX_WEB_PROBES.
function(kalvex_web_probe target)
  target_link_options(${target} PRIVATE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1
    -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1 "-sASYNCIFY_IMPORTS=['kalvexAwaitFrame']" -sEXIT_RUNTIME=1
    -sENVIRONMENT=web)
  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${KALVEX_WEB_PROBES}")
endfunction()
