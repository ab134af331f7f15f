# Shows every man page of the build, in the compressed form that is installed, as man does on an
# 80-column terminal, and fails on any warning (a table wider than the line, a word that cannot be
# broken), or when a page is missing:
#   cmake -DMAN=/usr/bin/man -DSOURCES=<docs folder> -DPAGES=<build>/docs/man -P manrender.cmake
file(GLOB sources ${SOURCES}/*.[135].md)
file(GLOB_RECURSE pages ${PAGES}/man*/*.gz)
list(LENGTH sources expected)
list(LENGTH pages made)
if(NOT made EQUAL expected)
  message(FATAL_ERROR "${made} man pages in ${PAGES} for ${expected} Markdown pages; build the target manpages")
endif()
set(ENV{MANWIDTH} 80)
set(failed 0)
foreach(page ${pages})
  execute_process(COMMAND ${MAN} --warnings -l ${page} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(SEND_ERROR "${page}:\n${warnings}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "man found faults in the pages above")
endif()
