# Helpers shared by every module of the suite.

# kiv_no_undefined(TARGET): a shared object must resolve every symbol it
# uses when it links. clang leaves the sanitizer and coverage runtimes to the
# executable, so a sanitized or fuzz-instrumented clang shared object has
# undefined symbols by design.
function(kiv_no_undefined target)
  if(NOT ((KIV_SANITIZE OR KIV_BUILD_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# kiv_add_com_module(NAME SOURCES... [LIBS ...])
# A COM library: a shared object exporting only the four Dll* entry points.
# Its public header lives in include/ beside the sources; callers include it
# but never link the module.
function(kiv_add_com_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE kivcom ${ARG_LIBS})
  kiv_no_undefined(${name})
  set_property(GLOBAL APPEND PROPERTY KIV_COM_MODULES ${name})
endfunction()

# kiv_add_test(NAME SOURCES... [LIBS ...] [MODULES ...])
# One GoogleTest executable per module. MODULES are COM modules the test
# registers into its own temporary registry; they are built first and their
# paths are passed as KIV_TEST_MODULE_DIR.
function(kiv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;MODULES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock kivtesting ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    KIV_TEST_MODULE_DIR="${KIV_APP_DIR}/modules"
    KIV_TEST_BIN_DIR="${KIV_APP_DIR}/bin"
    KIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_MODULES)
    add_dependencies(${name} ${ARG_MODULES})
  endif()
  kiv_discover_test_suites(${name}
    ENVIRONMENT QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1)
endfunction()

# kiv_module_files(OUT MODULES...)
# The file names of COM modules as a test finds them in the modules folder,
# joined with commas: "libkivmsxml.so,libTrove2.so".
function(kiv_module_files out)
  set(files ${ARGN})
  list(TRANSFORM files REPLACE "^(.+)$" "lib\\1.so")
  list(JOIN files "," files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# kiv_add_bench(NAME SOURCES... [LIBS ...] [MODULES ...] [INCLUDES ...])
# One Google Benchmark executable. MODULES are COM modules it registers into
# its own temporary registry; they are built first and their folder is passed
# as KIV_BENCH_MODULE_DIR (the source tree as KIV_SOURCE_DIR). INCLUDES are
# folders of public headers, relative to the top of the source tree.
function(kiv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;MODULES;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark ${CMAKE_DL_LIBS})
  foreach(dir IN LISTS ARG_INCLUDES)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
    target_include_directories(${name} PRIVATE ${dir})
  endforeach()
  target_compile_definitions(${name} PRIVATE
    KIV_BENCH_MODULE_DIR="${KIV_APP_DIR}/modules"
    KIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(ARG_MODULES)
    add_dependencies(${name} ${ARG_MODULES})
  endif()
endfunction()
