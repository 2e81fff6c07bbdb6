# The Windows test programs, with either toolchain. The list of them that
# scripts/test-windows runs, one per line: <program path> <tab> window|console.
# WINDOW: it creates windows (under wine it runs in the virtual display).
# With mingw, programs without Qt are linked whole (-static) and run without
# DLLs; QT ones find Qt's through WINEPATH.
function(qx_win_test name)
  cmake_parse_arguments(ARG "WINDOW;QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Each test file keeps its own file-local names.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${QX_GTEST_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(MINGW AND NOT ARG_QT)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  qx_warnings(${name})
  set(kind console)
  if(ARG_WINDOW)
    set(kind window)
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY QX_WIN_TEST_LINES "$<TARGET_FILE:${name}>\t${kind}\n")
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()
