# Fails when an engine or library file includes a header of a layer above
# its own. The layers, lowest first:
#
#   platform < core < bitmap < render, script < text; core < sound; all < player < tools, host
#
# core is the movie model and knows nothing above it; where it must reach a
# higher layer at run time it calls through core/model_procs.h, which the
# player fills. Bitmap paints read decoded pixels, so render may include
# bitmap's headers; bitmap never includes render's. text (fonts, static
# text, edit fields) builds on render's shape reader and paints, and on
# script's variables, which edit fields show. authoring is a tool
# library that writes movies: it sees platform and core (record types and
# tag codes) only. script (the action interpreter, values, variables and
# properties) knows the movie model only; it reaches edit fields through a
# table the text subsystem installs. sound (mixer, decoders, streaming) knows
# the movie model and the platform's audio devices and MPEG decoder. Tests, benchmarks, fuzz targets and examples may include
# anything.
#
#   cmake -DSOURCE_DIR=<repo> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed_platform platform)
set(allowed_core platform core)
set(allowed_bitmap platform core bitmap)
set(allowed_render platform core bitmap render)
set(allowed_text platform core bitmap render script text)
set(allowed_script platform core script)
set(allowed_sound platform core sound)
set(allowed_player platform core bitmap render text script sound player)
set(allowed_authoring platform core authoring)
set(allowed_tools platform core bitmap render text script sound player authoring tools)
set(allowed_host platform core bitmap render text script sound player host)
set(layered platform core bitmap render text script sound player authoring tools host)

set(failures "")
foreach(layer IN LISTS layered)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file
      endif()
      string(REGEX REPLACE "/.*" "" folder "${header}")
      if(NOT folder IN_LIST allowed_${layer})
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        string(APPEND failures "  ${rel} includes \"${header}\" (${layer} sees: ${allowed_${layer}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# A new top-level folder of engine code needs its place in the table.
file(GLOB folders LIST_DIRECTORIES true ${SOURCE_DIR}/*)
set(unlayered .ci .git build out scripts tests bench fuzz examples)
foreach(dir IN LISTS folders)
  get_filename_component(name ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT name IN_LIST layered AND NOT name IN_LIST unlayered
     AND NOT name MATCHES "^build" AND NOT name MATCHES "^\\.")
    # Only a folder of code needs a layer (play output and scratch folders
    # do not).
    file(GLOB_RECURSE code ${dir}/*.h ${dir}/*.cpp)
    if(code)
      string(APPEND failures "  ${name}/ has no layer: add it to tests/layering/check_layers.cmake\n")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "includes against the layer order:\n${failures}")
endif()
message(STATUS "every include points down the layers")
