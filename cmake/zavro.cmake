# Precompiled headers, in the unoptimised build with g++ (the sanitizer
# build of the tests), where parsing is a large share of the time: the
# standard library's, fmt's and, for the tests, GoogleTest's headers, which
# nearly every source includes, are parsed once a build rather than once a
# source. Each set is compiled once, by a target of its own, and reused by
# every other target: their flags are the same (g++ refuses a precompiled
# header made with other macros, and -Werror makes that an error). Sources
# still include what they use: the optimised builds, clang's, and one with
# -DZAVRO_PCH=OFF have none of this, and their warnings stay their own.
set(zavro_pch_headers
  <algorithm> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstring> <deque> <expected>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector> <fmt/format.h>)
if(ZAVRO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(pch_source ${CMAKE_BINARY_DIR}/pch.cpp)
  if(NOT EXISTS ${pch_source})
    file(WRITE ${pch_source} "")
  endif()
  add_library(zavro_pch OBJECT ${pch_source})
  target_link_libraries(zavro_pch PRIVATE fmt::fmt)
  target_precompile_headers(zavro_pch PRIVATE ${zavro_pch_headers})
  if(ZAVRO_TESTS)
    add_library(zavro_test_pch OBJECT ${pch_source})
    target_link_libraries(zavro_test_pch PRIVATE fmt::fmt GTest::gtest)
    target_precompile_headers(zavro_test_pch PRIVATE ${zavro_pch_headers} <fstream> <random> <gtest/gtest.h>)
  endif()
endif()

# A test's bound, for a hung test on a busy machine; wider under
# ThreadSanitizer, which makes the heaviest tests many times slower.
if(ZAVRO_TSAN)
  set(zavro_test_timeout 1500)
else()
  set(zavro_test_timeout 300)
endif()

# zavro_use_pch(TARGET [TEST]): TARGET's sources start from the precompiled
# headers (a test's from the set with GoogleTest).
function(zavro_use_pch target)
  if(NOT TARGET zavro_pch)
    return()
  endif()
  if(ARGN STREQUAL "TEST")
    target_precompile_headers(${target} REUSE_FROM zavro_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM zavro_pch)
  endif()
endfunction()

# The components whose tests put tens of megabytes through their code.
# Under AddressSanitizer their code is optimised (-O2: the sanitizer checks
# every access at any level, and their tests then take about a third less
# time than at -O1); their tests stay unoptimised. Their tests start first
# (ctest starts the costliest first), so that the longest ones are not left
# running alone at the end, and each counts as two processors, since each
# shares its work out to tasks on every core: ctest runs with twice as many
# jobs as there are cores, so that the tests that mostly wait (the editor
# driven in tmux, a server's answer) fill what the heavy ones leave idle.
set(zavro_heavy_components base buffer)

# zavro_component(NAME [DIR dir] DEPS lib...)
#
# Builds every .cpp of the calling directory except *_test.cpp into the static
# library zavro_NAME (include root: src/ and python/), and every *_test.cpp
# into the test executable NAME_test linked with the library, the shared test
# fixtures (src/testutil) and GoogleTest.
# A directory with only headers gets an INTERFACE library.
function(zavro_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  set(lib zavro_${name})
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/python)
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
    if(ZAVRO_SANITIZE AND name IN_LIST zavro_heavy_components)
      # Optimised, its sources define other macros than the precompiled
      # headers were made with: they parse their own.
      target_compile_options(${lib} PRIVATE -O2)
    else()
      zavro_use_pch(${lib})
    endif()
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/python)
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
  endif()
  if(ZAVRO_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${lib} ${ARG_TEST_DEPS} zavro_testutil GTest::gtest_main GTest::gmock)
    zavro_use_pch(${name}_test TEST)
    target_compile_definitions(${name}_test PRIVATE
      ZAVRO_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      ZAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Labelled with the component, so that a build of some test executables
    # runs just theirs (`ctest -L`).
    set(cost 0)
    set(processors 1)
    if(name IN_LIST zavro_heavy_components)
      set(cost 100)
      set(processors 2)
    endif()
    gtest_discover_tests(${name}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${zavro_test_timeout} LABELS ${name} COST ${cost} PROCESSORS ${processors})
  endif()
endfunction()

# zavro_bench(NAME SOURCES... DEPS lib...): one Google Benchmark executable.
function(zavro_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  zavro_use_pch(${name})
  target_compile_definitions(${name} PRIVATE ZAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
