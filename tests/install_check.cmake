# Installs the build into a fresh prefix and checks what lands there:
# both programs, both man pages and the BED columns' autoSql, and that the
# installed programs run.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()
set(expected bin/tandril bin/tandril-classic share/man/man1/tandril.1 share/man/man1/tandril-classic.1
  share/tandril/tandril.as)
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${PREFIX}/${path}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/tandril" --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^tandril ${VERSION} \\(gzip input: ")
  message(FATAL_ERROR "installed tandril --version gave ${status}: ${version}")
endif()
# Without its one argument the classic program prints its usage line.
execute_process(COMMAND "${PREFIX}/bin/tandril-classic" RESULT_VARIABLE status ERROR_VARIABLE usage)
if(NOT status EQUAL 1 OR NOT usage MATCHES "^Usage: ")
  message(FATAL_ERROR "installed tandril-classic gave ${status}: ${usage}")
endif()
message(STATUS "installed: ${expected}")
