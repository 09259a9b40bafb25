# auralux_library(<target> [DEPS <targets>...])
# A static library of every .cpp file in the calling folder; its headers are included
# by path from the repository root ("platform/win/sync.h"). A folder that holds only
# headers so far becomes an interface library, so its dependents link all the same.
function(auralux_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# auralux_module(<target> OUTPUT_NAME <name> SOURCES <files>... [LIBS <targets>...]
#                 [LINK_OPTIONS <flags>...])
# A library the programs load at run time from the program folder as <name>.so. It exports
# only what exports.map in the calling folder lists and binds its own symbols first.
function(auralux_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS;LINK_OPTIONS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${AURALUX_BIN_DIR}
    LINKER_LANGUAGE CXX
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  # gnu-unique symbols would keep the library mapped after its last user closes it.
  target_compile_options(${target} PRIVATE -fno-gnu-unique)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map
    -Wl,--no-undefined
    -Wl,-Bsymbolic
    ${ARG_LINK_OPTIONS})
endfunction()

set(AURALUX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites.cmake)

# auralux_test(<target> [DEPS <targets>...])
# One GoogleTest binary of every .cpp file in the calling test folder.
function(auralux_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support Threads::Threads)
  # One CTest test per suite, labelled with the binary's name, so a run can pick the tests
  # of some binaries. The list is made after each link, from the binary itself.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DLABEL=${target} -DOUT=${suites}
            -P ${AURALUX_TEST_SUITES_SCRIPT}
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${AURALUX_TEST_SUITES_SCRIPT})
  # Until the binary is linked there is no list: a test that fails says so.
  set(loader ${CMAKE_CURRENT_BINARY_DIR}/${target}_load_suites.cmake)
  file(WRITE ${loader}
    "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\n"
    "else()\n  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${loader})
endfunction()

# auralux_fuzz_target(<name> SOURCES <files>... [LIBS <link flags>...] [DICT <file>] [MAX_LEN <bytes>])
# A libFuzzer target built with clang (when clang is there) from tests/<area>/fuzz/<name>_fuzz.cpp
# and the sources under test, compiled with the fuzzer's instrumentation and the sanitizers.
# Its seed corpus is the folder tests/<area>/fuzz/<name>/, which holds every input that once
# failed. The test run fuzzes it briefly from that corpus (new inputs go to the build folder,
# never into the source tree); `./build.sh fuzz` runs every target listed in
# <build>/fuzz/targets.txt for as long as asked. MAX_LEN bounds the inputs' length where a
# long input costs far more than its length, so the brief run can't stall on one input.
find_program(AURALUX_CLANGXX NAMES clang++ clang++-14)
function(auralux_fuzz_target name)
  cmake_parse_arguments(ARG "" "DICT;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT AURALUX_CLANGXX)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/tests/fuzz_${name})
  set(entry ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  set(sources ${entry})
  foreach(source ${ARG_SOURCES})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_custom_command(OUTPUT ${out}
    COMMAND ${AURALUX_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/tests
            ${sources} ${ARG_LIBS} -o ${out}
    DEPENDS ${sources} ${headers}
    COMMENT "Building the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(fuzz_${name} ALL DEPENDS ${out})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  set(found ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${found})
  set(options -rss_limit_mb=1024 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${name}-)
  if(ARG_DICT)
    list(APPEND options -dict=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${ARG_DICT})
  endif()
  if(ARG_MAX_LEN)
    list(APPEND options -max_len=${ARG_MAX_LEN})
  endif()
  add_test(NAME fuzz_${name} COMMAND ${out} ${found} ${corpus} -max_total_time=10 -seed=1 ${options})
  list(JOIN options " " joined)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${out} ${found} ${corpus} ${joined}\n")
endfunction()
