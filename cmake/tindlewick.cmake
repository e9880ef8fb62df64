# Project-wide helpers. Each area declares itself with tw_add_area, each test
# suite with tw_add_test, each benchmark with tw_add_bench.

add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE -Wall -Wextra)

# tw_add_area(<area> SOURCES ... [DEPS public libs...] [PRIVATE_DEPS libs...])
# defines the static library tw_<area>; headers are included as "<area>/x.h".
function(tw_add_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tw_${name} STATIC ${A_SOURCES})
  target_include_directories(tw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tw_${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS} tw_warnings)
endfunction()

# tw_add_test(<name> SOURCES ... [DEPS libs...] [LABELS labels...]
#             [RESOURCE_LOCK locks...])
# A GoogleTest executable whose cases ctest discovers one by one, each
# labelled with <name> and LABELS. Cases that share the test session's one
# display for focus, clipboard or key grabs take RESOURCE_LOCK x11-desktop, so
# ctest -j runs them one at a time.
function(tw_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tw_test_support GTest::gmock_main tw_warnings)
  # Every case carries its suite's name as a label, so runs can pick suites
  # (ctest -L '^audio_tests$').
  set(props ENVIRONMENT "TW_TEST_DATA=${PROJECT_BINARY_DIR}/test-data" LABELS "${name};${A_LABELS}")
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# tw_path_definition(<NAME>=<path> SOURCES <files>...): a definition that
# carries a path of this build folder, given only to the sources that use it.
# Such a path differs from clone to clone, so a source compiled with it cannot
# use what another clone left in the shared compiler cache; the target's
# other sources still can. Call it in the folder that adds the target.
function(tw_path_definition definition)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  set_property(SOURCE ${A_SOURCES} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
endfunction()

# tw_add_bench(<name> SOURCES ... [DEPS libs...]): a Google Benchmark program
# that prints its figures; benchmarks are run by hand, never by ctest.
function(tw_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark tw_warnings)
endfunction()

# tw_add_module(<name> SOURCES ... [LIBS libs...]): a module of our own
# (core/module_loader.h), <name>.so beside the program, which the program
# opens when it first needs it. It holds only its own sources and the system
# libraries it wraps; its calls into the rest of the program bind to the
# program's own functions when it is loaded (tw_program_loads_modules).
# Every install folder, test copy and update archive carries every module
# (the global property TW_PROGRAM_MODULES lists them).
function(tw_add_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_LIBS} nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt
    tw_warnings)
  set_property(GLOBAL APPEND PROPERTY TW_PROGRAM_MODULES ${name})
endfunction()

# tw_program_loads_modules(<target>): <target> runs the application, which
# loads its modules after the hotkeys (core/module_loader.h). The modules'
# calls into the rest of the program bind to the program's own functions, so
# the program exports the symbols of our namespace (functions, and the
# vtables and type information of our classes); it builds the modules with
# it. Linked as needed: the libraries the modules wrap, which the static
# areas name for the tests, are left out of the program when nothing in it
# calls them.
function(tw_program_loads_modules target)
  target_link_options(${target} PRIVATE
    "LINKER:--as-needed"
    "LINKER:--export-dynamic-symbol=_ZN10tindlewick*"
    "LINKER:--export-dynamic-symbol=_ZNK10tindlewick*"
    "LINKER:--export-dynamic-symbol=_ZT?N10tindlewick*")
  get_property(modules GLOBAL PROPERTY TW_PROGRAM_MODULES)
  add_dependencies(${target} ${modules})
endfunction()

# tw_module_files(<variable>): the list of the built modules' paths, for
# tests that install the program with its modules.
function(tw_module_files variable)
  get_property(modules GLOBAL PROPERTY TW_PROGRAM_MODULES)
  list(TRANSFORM modules REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE files)
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()
