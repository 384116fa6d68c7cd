# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DBIN_DIR=<bin folder> -P CheckInstall.cmake
# Installs the build under PREFIX and checks that both programs are reachable from the bin folder
# and that each finds the language files where it looks for them: in Lang beside its real file.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

foreach(program vesk-plenmar vesk-cli)
  set(link ${PREFIX}/${BIN_DIR}/${program})
  if(NOT IS_SYMLINK ${link})
    message(FATAL_ERROR "${link} is missing")
  endif()
  file(REAL_PATH ${link} real)
  if(NOT EXISTS ${real} OR IS_DIRECTORY ${real})
    message(FATAL_ERROR "${link} leads nowhere")
  endif()
  get_filename_component(folder ${real} DIRECTORY)
  foreach(language English German French Spanish Italian Portuguese)
    if(NOT EXISTS ${folder}/Lang/${language}.ini)
      message(FATAL_ERROR "${program}: no ${folder}/Lang/${language}.ini")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${PREFIX}/${BIN_DIR}/vesk-cli --help RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed vesk-cli does not run (${result})")
endif()
file(REMOVE_RECURSE ${PREFIX})
