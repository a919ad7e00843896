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
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/python)
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
  endif()
  if(ZAVRO_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${lib} ${ARG_TEST_DEPS} zavro_testutil GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_test PRIVATE
      ZAVRO_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      ZAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${name}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# zavro_bench(NAME SOURCES... DEPS lib...): one Google Benchmark executable.
function(zavro_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE ZAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
