# Helpers shared by the modules, tests and benchmarks.

set(KESTRA_WARNINGS -Wall -Wextra)
if(KESTRA_WERROR)
  list(APPEND KESTRA_WARNINGS -Werror)
endif()

# kestra_module(<target> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library of engine code; headers come from kestra/include.
function(kestra_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A header-only module.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/kestra/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/kestra/include)
  target_compile_options(${target} PRIVATE ${KESTRA_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# orbisk_module(<target> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library of the cloud library; headers come from orbisk/include.
function(orbisk_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/orbisk/include)
  target_compile_options(${target} PRIVATE ${KESTRA_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kestra_test(<target> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <test properties...>])
# A GoogleTest executable whose cases CTest finds when it runs; PROPERTIES are set on every case.
function(kestra_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestEnvironment.cpp)
  target_compile_options(${target} PRIVATE ${KESTRA_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Where the tests find committed fixtures and the engine's data, also when run outside CTest.
  target_compile_definitions(${target} PRIVATE KESTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kestra_bench(<target> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark executable: built with everything, never run as a test.
function(kestra_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${KESTRA_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# kestra_fuzz(<name> [TEXT] SOURCES <files...> [LIBS <targets...>] [DEFINES <definitions...>])
# A libFuzzer executable fuzz_<name> (only with KESTRA_FUZZ, inside fuzz/). Its sources define
# LLVMFuzzerTestOneInput and fuzz::writeSeeds; after each link the program writes its seeds into
# seeds/<name> of the fuzz build folder, and fuzz/run.sh runs every target listed in targets.txt.
# TEXT marks a target that reads text (JSON, Lua, lines): fuzz/run.sh lets its inputs grow long
# enough for deep nesting, as listed in text-targets.txt.
function(kestra_fuzz name)
  cmake_parse_arguments(ARG "TEXT" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  set(target fuzz_${name})
  set(seeds ${KESTRA_FUZZ_BINARY_DIR}/seeds/${name})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${KESTRA_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  target_link_libraries(${target} PRIVATE kestra_fuzz_support ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds} ${seeds}.dict
                     COMMAND ${CMAKE_COMMAND} -E env KESTRA_FUZZ_SEEDS=${seeds} $<TARGET_FILE:${target}>
                     VERBATIM)
  add_dependencies(kestra_fuzz_all ${target})
  set_property(GLOBAL APPEND PROPERTY KESTRA_FUZZ_TARGETS ${name})
  if(ARG_TEXT)
    set_property(GLOBAL APPEND PROPERTY KESTRA_FUZZ_TEXT_TARGETS ${name})
  endif()
endfunction()
