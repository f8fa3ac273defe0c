# Shared helpers for the subsystem folders.

# tarnwick_core_library(name SOURCES ... LIBS ...)
# A widget-free library: it may link Qt6::Core, Qt6::Gui (images, text documents) and plain
# libraries, never Qt6::Widgets.
function(tarnwick_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_LIBS})
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "Widgets")
      message(FATAL_ERROR "${name} is a core library and must not link ${lib}")
    endif()
  endforeach()
endfunction()

# tarnwick_add_tests(name SOURCES ... LIBS ...)
# One GoogleTest executable with the shared test main, discovered by CTest.
function(tarnwick_add_tests name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarnwick_test_main ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    TARNWICK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TARNWICK_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures")
  # SERIAL: tests that load the whole machine themselves run alone.
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# tarnwick_add_fuzzer(name SOURCES ... LIBS ... [SECONDS n])
# A libFuzzer target (clang only) plus a CTest entry labelled "fuzz" that runs it for a
# bounded time on its seed corpus (fuzz/corpus/<name>) copied into a scratch folder.
function(tarnwick_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(seed ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEED=${seed} -DWORK=${work}
            -DSECONDS=${ARG_SECONDS} -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
