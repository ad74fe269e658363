# The two halves of the installed binary's debug split, run by the installation script with
# KORVANE_OBJCOPY and KORVANE_READELF set:
#
#   korvane_remove_debug_info(<installed binary>)
#     drops the debug sections; the symbol table stays, so that crash reports still name the
#     functions of their frames.
#   korvane_install_debug_info(<binary> <debug folder>)
#     writes the binary's debug sections to <debug folder>/.build-id/xx/yyyy.debug, where
#     debuggers look them up by the binary's build id (which the stripped copy keeps).

function(korvane_remove_debug_info file)
  execute_process(COMMAND ${KORVANE_OBJCOPY} --strip-debug ${file}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Removing the debug information from ${file} failed: ${err}")
  endif()
endfunction()

function(korvane_install_debug_info binary dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${KORVANE_READELF} -n ${binary}
    OUTPUT_VARIABLE notes RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Reading the notes of ${binary} failed: ${err}")
  endif()
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build id: its debug information could not be found by it")
  endif()
  set(out ${dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  message(STATUS "Installing: ${out}")
  file(MAKE_DIRECTORY ${dir}/.build-id/${CMAKE_MATCH_1})
  execute_process(COMMAND ${KORVANE_OBJCOPY} --only-keep-debug ${binary} ${out}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Extracting the debug information of ${binary} failed: ${err}")
  endif()
  # Data, not a program.
  file(CHMOD ${out} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
