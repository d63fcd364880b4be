# SPDX-License-Identifier: GPL-3.0-or-later
# Builds each probe of a forbidden include on its own and passes when every one fails with the header it
# names not found, and the probe of allowed includes builds.
foreach(probe ${FORBIDDEN})
    string(REPLACE ":" ";" parts ${probe})
    list(GET parts 0 target)
    list(GET parts 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(status EQUAL 0)
        message(FATAL_ERROR "${target} built: an include across a forbidden edge went through")
    endif()
    if(NOT out MATCHES "${header}: No such file or directory")
        message(FATAL_ERROR "${target} failed, but not on ${header}:\n${out}")
    endif()
    message(STATUS "${target}: ${header} not found, as it must be")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${ALLOWED}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ALLOWED} did not build:\n${out}")
endif()
