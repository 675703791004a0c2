# Installs the build into a fresh prefix and checks what lands there:
# both programs (tandril-classic once it is built) and both man pages, and
# that the installed tandril runs.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()
set(expected bin/tandril share/man/man1/tandril.1 share/man/man1/tandril-classic.1)
if(WITH_CLASSIC)
  list(APPEND expected bin/tandril-classic)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${PREFIX}/${path}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/tandril" --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^tandril ")
  message(FATAL_ERROR "installed tandril --version gave ${status}: ${version}")
endif()
message(STATUS "installed: ${expected}")
