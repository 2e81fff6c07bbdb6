# Shared helpers for every target of the project.

# Warnings as errors on our own code only.
function(qx_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W3 /utf-8 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
    # gcc takes a batched source for a header and flags its file-local types.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # The Windows build here stands in for the Visual Studio one: a GNU extension
    # is an error in it (scripts/check-sources finds what no warning names).
    if(MINGW)
      target_compile_options(${target} PRIVATE -Wpedantic -Werror=pedantic)
    endif()
  endif()
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt,
# so a new area plugs in without touching a shared file.
function(qx_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A static library of the application (linked into app.so and into tests).
function(qx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  qx_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QX_APP_LIBRARIES ${name})
endfunction()

# Extra options for the test programs' own sources (the code under test keeps
# the build's flags): the test bodies are compiled once and run once, so the
# presets trade their optimisation or instrumentation for build time.
set(QX_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the test sources only")

# A GoogleTest program run by ctest. LABELS: unit (default), gui, integration.
# gui tests run on the offscreen platform; no test opens a real display.
function(qx_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Each test file keeps its own file-local names.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE qx_test_main ${ARG_LIBS})
  qx_warnings(${name})
  target_compile_options(${name} PRIVATE ${QX_TEST_COMPILE_OPTIONS})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The sanitizer build compiles every test and what the tests run, nothing else.
  if(NOT TARGET qx_sanitized_tests)
    add_custom_target(qx_sanitized_tests)
  endif()
  add_dependencies(qx_sanitized_tests ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QX_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# A Google Benchmark program (not run by ctest).
function(qx_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  qx_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
