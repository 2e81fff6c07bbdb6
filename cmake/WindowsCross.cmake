# The Windows cross build (mingw preset): Qt for Windows and the static C
# libraries come from the folder tools/windows-qt/build-deps.sh makes (scripts/setup
# runs it); the header-only pieces (nlohmann, QCoro's Task) are the host's own.
set(QX_WINDOWS_SDK "" CACHE PATH "Folder of Qt for Windows and the static libraries (tools/windows-qt/build-deps.sh --print-root)")
if(NOT QX_WINDOWS_SDK OR NOT EXISTS "${QX_WINDOWS_SDK}/stamps/all")
  message(FATAL_ERROR "Qt for Windows is not built: run scripts/setup (tools/windows-qt/build-deps.sh), "
                      "then configure with -DQX_WINDOWS_SDK=$(tools/windows-qt/build-deps.sh --print-root)")
endif()

# windres reads the resource script as UTF-8.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

# The host's Qt 6.4.2 tools (moc, rcc) build for the Windows Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
list(APPEND CMAKE_FIND_ROOT_PATH ${QX_WINDOWS_SDK}/qt6 ${QX_WINDOWS_SDK}/deps)
list(APPEND CMAKE_PREFIX_PATH ${QX_WINDOWS_SDK}/qt6)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg)

foreach(lib SODIUM:sodium QRENCODE:qrencode)
  string(REPLACE ":" ";" pair ${lib})
  list(GET pair 0 var)
  list(GET pair 1 file)
  add_library(PkgConfig::${var} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${var} SYSTEM INTERFACE ${QX_WINDOWS_SDK}/deps/include)
  target_link_libraries(PkgConfig::${var} INTERFACE ${QX_WINDOWS_SDK}/deps/lib/lib${file}.a)
endforeach()
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)

# Header-only pieces of the host, each through a folder that holds nothing else:
# the host's own include folder must not shadow the mingw headers.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
find_path(QX_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(QX_QCORO_DIR qcoro/qcorotask.h PATHS /usr/include/qcoro6 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(CREATE_LINK ${QX_NLOHMANN_JSON_DIR}/nlohmann ${CMAKE_BINARY_DIR}/host-include/nlohmann SYMBOLIC)
file(CREATE_LINK ${QX_QCORO_DIR}/qcoro ${CMAKE_BINARY_DIR}/host-include/qcoro SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-include)
# QCoro's Task and waitFor are templates: no library of its own is needed.
add_library(QCoro6::Core INTERFACE IMPORTED)
target_include_directories(QCoro6::Core SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-include
                           ${CMAKE_BINARY_DIR}/host-include/qcoro)
target_link_libraries(QCoro6::Core INTERFACE Qt6::Core)
add_library(QCoro6::Network INTERFACE IMPORTED)
target_link_libraries(QCoro6::Network INTERFACE QCoro6::Core Qt6::Network)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Its headers count as the system's: the pedantic warnings are for our code.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(QX_GTEST_LIBS gmock gtest_main)
