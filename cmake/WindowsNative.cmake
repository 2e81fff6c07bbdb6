# The shipped Windows build on Windows itself (windows-release: Visual Studio
# 2022, x64): Qt 6 for Windows with Qt WebEngine on CMAKE_PREFIX_PATH, and the
# C libraries, QCoro, nlohmann JSON and GoogleTest from the same prefix (vcpkg
# lays them out so; pkg-config finds libsodium and libqrencode).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg)
find_package(Qt6 6.4 QUIET OPTIONAL_COMPONENTS WebEngineWidgets)
if(NOT QX_DEVELOPMENT AND NOT Qt6WebEngineWidgets_FOUND)
  message(FATAL_ERROR "Qt WebEngine (Qt6::WebEngineWidgets) was not found. A release build needs it for the in-app browser: add Qt WebEngine to the Qt on CMAKE_PREFIX_PATH.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CommonDependencies.cmake)
set(QX_GTEST_LIBS GTest::gmock GTest::gtest_main)

# Qt's own deployment tool lays Qt, its plug-ins and Qt WebEngine's process and
# resources beside the program (cmake/WindowsDeploy.cmake).
if(TARGET Qt6::windeployqt)
  set(QX_WINDEPLOYQT $<TARGET_FILE:Qt6::windeployqt>)
else()
  find_program(QX_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
endif()
