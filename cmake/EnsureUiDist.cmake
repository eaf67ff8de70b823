# Run before embedding: the interface's dist/ must exist. When it is the project's own ui/dist
# and the interface's packages are installed, build it; otherwise stop with the command to run.
if(EXISTS "${DIST}/index.html")
  return()
endif()
get_filename_component(_dist "${DIST}" ABSOLUTE)
get_filename_component(_ui_dist "${UI}/dist" ABSOLUTE)
if(_dist STREQUAL _ui_dist AND EXISTS "${UI}/node_modules")
  message(STATUS "ui/dist is missing: building the interface (npm --prefix ui run build)")
  execute_process(COMMAND npm --prefix "${UI}" run build RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND EXISTS "${DIST}/index.html")
    return()
  endif()
endif()
message(FATAL_ERROR
  "The interface is not built: ${DIST}/index.html is missing.\n"
  "Build it first with:  npm --prefix ui ci && npm --prefix ui run build")
