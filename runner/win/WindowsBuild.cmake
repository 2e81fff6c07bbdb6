# The Windows cross build: only the Qt-free runner and Win32 platform code with
# their tests (GoogleTest from Debian's sources), run under wine by scripts/test-windows.
enable_language(RC)
set(CMAKE_AUTOMOC OFF)
enable_testing()
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# nlohmann/json is header-only: the host's copy serves, through a folder that holds
# nothing else (the host's own include folder must not shadow the mingw headers).
find_path(QX_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
file(CREATE_LINK ${QX_NLOHMANN_JSON_DIR}/nlohmann ${CMAKE_BINARY_DIR}/host-include/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-include)

# The list of test programs that scripts/test-windows runs, one per line:
# <program path> <tab> window|console

# A GoogleTest program for wine. WINDOW: it creates windows (runs under xvfb).
function(qx_win_test name)
  cmake_parse_arguments(ARG "WINDOW" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Each test file keeps its own file-local names.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gmock gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  qx_warnings(${name})
  set(kind console)
  if(ARG_WINDOW)
    set(kind window)
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY QX_WIN_TEST_LINES "$<TARGET_FILE:${name}>\t${kind}\n")
endfunction()

add_subdirectory(runner)
add_subdirectory(platform/win)
add_subdirectory(sim/faketool)  # the fake system tools, for the tests under wine
foreach(dir tests/runner tests/win)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()

get_property(qx_win_test_lines GLOBAL PROPERTY QX_WIN_TEST_LINES)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.txt CONTENT "${qx_win_test_lines}")
