# Qt Svg for the Windows Qt: the 5.15.8 sources ported to the 6.4 API (qtsvg-port.patch),
# built against the 6.4.2 public headers and installed as the Qt6Svg/Qt6SvgWidgets packages.
cmake_minimum_required(VERSION 3.21)
project(QtSvgQt5Port VERSION 6.4.2 LANGUAGES C CXX)
# ZlibPrivate: the cross qtbase's bundled zlib (exported from Qt6Core.dll), for .svgz
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets ZlibPrivate)
set(CMAKE_AUTOMOC ON)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

add_library(Svg SHARED
  svg/qsvgfont.cpp svg/qsvggenerator.cpp svg/qsvggraphics.cpp svg/qsvghandler.cpp
  svg/qsvgnode.cpp svg/qsvgrenderer.cpp svg/qsvgstructure.cpp svg/qsvgstyle.cpp
  svg/qsvgtinydocument.cpp svg/qsvgrenderer.h svg/qsvggenerator.h)
target_compile_definitions(Svg PRIVATE QT_BUILD_SVG_LIB)
target_include_directories(Svg PRIVATE svg
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
         $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include/QtSvg>
         $<INSTALL_INTERFACE:include> $<INSTALL_INTERFACE:include/QtSvg>)
target_link_libraries(Svg PUBLIC Qt6::Core Qt6::Gui PRIVATE Qt6::CorePrivate Qt6::GuiPrivate Qt6::ZlibPrivate)
set_target_properties(Svg PROPERTIES OUTPUT_NAME Qt6Svg EXPORT_NAME Svg PREFIX ""
  IMPORT_PREFIX lib IMPORT_SUFFIX .a)

add_library(SvgWidgets SHARED svg/qsvgwidget.cpp svg/qgraphicssvgitem.cpp
  svg/qsvgwidget.h svg/qgraphicssvgitem.h)
target_compile_definitions(SvgWidgets PRIVATE QT_BUILD_SVGWIDGETS_LIB)
target_include_directories(SvgWidgets PRIVATE svg
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include/QtSvgWidgets>
         $<INSTALL_INTERFACE:include/QtSvgWidgets>)
target_link_libraries(SvgWidgets PUBLIC Svg Qt6::Widgets PRIVATE Qt6::WidgetsPrivate)
set_target_properties(SvgWidgets PROPERTIES OUTPUT_NAME Qt6SvgWidgets EXPORT_NAME SvgWidgets
  PREFIX "" IMPORT_PREFIX lib IMPORT_SUFFIX .a)

add_library(qsvgicon MODULE plugins/iconengines/svgiconengine/main.cpp
  plugins/iconengines/svgiconengine/qsvgiconengine.cpp)
add_library(qsvg MODULE plugins/imageformats/svg/main.cpp plugins/imageformats/svg/qsvgiohandler.cpp)
foreach(t qsvgicon qsvg)
  target_compile_definitions(${t} PRIVATE QT_PLUGIN)
  target_link_libraries(${t} PRIVATE Svg Qt6::Gui Qt6::GuiPrivate)
  set_target_properties(${t} PROPERTIES PREFIX "")
endforeach()
install(TARGETS qsvgicon LIBRARY DESTINATION plugins/iconengines)
install(TARGETS qsvg LIBRARY DESTINATION plugins/imageformats)

install(TARGETS Svg EXPORT Qt6SvgTargets RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(TARGETS SvgWidgets EXPORT Qt6SvgWidgetsTargets RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(DIRECTORY include/ DESTINATION include)
file(GLOB _priv svg/*_p.h)
install(FILES ${_priv} DESTINATION include/QtSvg/6.4.2/QtSvg/private)
include(CMakePackageConfigHelpers)
foreach(m Svg SvgWidgets)
  install(EXPORT Qt6${m}Targets NAMESPACE Qt6:: DESTINATION lib/cmake/Qt6${m})
  if(m STREQUAL "Svg")
    set(_dep "Qt6Gui")
  else()
    set(_dep "Qt6Widgets;Qt6Svg")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/Qt6${m}Config.cmake "
# Qt6${m}: Qt Svg 5.15.8 sources ported to the Qt 6.4.2 API
include(CMakeFindDependencyMacro)
foreach(_d ${_dep})
  if(NOT \${_d}_FOUND)
    find_dependency(\${_d} 6.4 PATHS \"\${CMAKE_CURRENT_LIST_DIR}/..\" NO_DEFAULT_PATH)
  endif()
endforeach()
if(NOT TARGET Qt6::${m})
  include(\"\${CMAKE_CURRENT_LIST_DIR}/Qt6${m}Targets.cmake\")
endif()
if(NOT TARGET Qt::${m})
  add_library(Qt::${m} INTERFACE IMPORTED)
  set_target_properties(Qt::${m} PROPERTIES INTERFACE_LINK_LIBRARIES Qt6::${m})
endif()
set(Qt6${m}_FOUND TRUE)
")
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/Qt6${m}ConfigVersion.cmake
    VERSION 6.4.2 COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Qt6${m}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/Qt6${m}ConfigVersion.cmake
          DESTINATION lib/cmake/Qt6${m})
endforeach()
