# Run by CPack on its staging folder before it makes the package: the program stripped as
# Debian's packaging helper (dh_strip) strips it. Its data lives in a section of its own, which
# strip keeps.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/velmora")
if(NOT programs)
  message(FATAL_ERROR "strip.cmake: no bin/velmora under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
            ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip.cmake: ${CPACK_STRIP} failed on ${program}")
  endif()
endforeach()
