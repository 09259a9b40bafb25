# cmake -DBINARY=<test binary> -DLABEL=<label> -DOUT=<file> -P test_suites.cmake
# Writes OUT: CTest tests for the GoogleTest suites of BINARY, each running its tests in one
# process. A process per suite instead of per test: a sanitized binary takes most of a second
# to start, and over a thousand tests that start-up was most of the run. A suite of more than
# kChunk tests is cut into parts ("Suite#2"), so no single process holds up a parallel run:
# a part of the program's window tests takes up to half a minute on a free machine, and the
# run's 300 s limit per process must hold with the machine several times over-committed.
# A test that needs a fresh process for itself goes in a suite of its own.
set(kChunk 6)
execute_process(COMMAND ${BINARY} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status}):\n${errors}")
endif()

set(script "")
function(add_part name filter)
  string(APPEND script
    "add_test([=[${name}]=] [=[${BINARY}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABEL}]=]"
    " ENVIRONMENT [=[AURALUX_AUDIO=virtual;QT_QPA_PLATFORM=offscreen]=])\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
# The suite's tests gathered so far, as a part when the suite ends.
function(flush_suite)
  list(LENGTH tests count)
  if(count EQUAL 0)
    return()
  endif()
  if(count LESS_EQUAL kChunk)
    add_part(${suite} "${suite}.*")
  else()
    set(part 0)
    while(tests)
      list(SUBLIST tests 0 ${kChunk} chunk)
      list(LENGTH chunk taken)
      list(REMOVE_AT tests 0)
      if(taken GREATER 1)
        math(EXPR last "${taken} - 1")
        foreach(i RANGE 1 ${last})
          list(REMOVE_AT tests 0)
        endforeach()
      endif()
      math(EXPR part "${part} + 1")
      list(TRANSFORM chunk PREPEND "${suite}.")
      list(JOIN chunk ":" filter)
      add_part("${suite}#${part}" "${filter}")
    endwhile()
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ .#]+)\\.")
    # "Suite." or "Prefix/Suite.  # TypeParam = ...": a new suite begins.
    flush_suite()
    set(suite ${CMAKE_MATCH_1})
    set(tests "")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND tests ${CMAKE_MATCH_1})
  endif()
endforeach()
flush_suite()
file(WRITE ${OUT} "${script}")
