# The program folder as the installer lays it out (target qx_windows_deploy),
# by the same rules for both toolchains: quorvex_app.exe, data\ with app.so
# (and the web engine's library), ui_assets and the fonts Windows lacks, then
# the Qt libraries and plug-ins the program loads and the compiler's runtime.
# The cross build copies those from the Qt for Windows it was built against
# (and strips the copies); the shipped build lets Qt's windeployqt gather them,
# Qt WebEngine's process and resources included.
set(QX_DEPLOY_DIR ${CMAKE_BINARY_DIR}/deploy/Quorvex)
set(qx_deploy_files)
if(QX_WINDOWS_CROSS)
  set(qx_qt ${QX_WINDOWS_SDK}/qt6)
  file(GLOB qx_mingw_runtime_dir LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
  list(APPEND qx_deploy_files
    "${qx_qt}/bin/Qt6Core.dll|."
    "${qx_qt}/bin/Qt6Gui.dll|."
    "${qx_qt}/bin/Qt6Widgets.dll|."
    "${qx_qt}/bin/Qt6Network.dll|."
    "${qx_qt}/bin/Qt6Svg.dll|."
    "${qx_qt}/plugins/platforms/qwindows.dll|platforms"
    "${qx_qt}/plugins/tls/qschannelbackend.dll|tls"
    "${qx_qt}/plugins/styles/qwindowsvistastyle.dll|styles"
    "${qx_qt}/plugins/imageformats/qsvg.dll|imageformats"
    "${qx_qt}/plugins/imageformats/qico.dll|imageformats"
    "${qx_qt}/plugins/imageformats/qjpeg.dll|imageformats"
    "${qx_qt}/plugins/iconengines/qsvgicon.dll|iconengines"
    "${qx_mingw_runtime_dir}/libstdc++-6.dll|."
    "${qx_mingw_runtime_dir}/libgcc_s_seh-1.dll|."
    "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll|.")
endif()

string(JOIN "," qx_deploy_list ${qx_deploy_files})
set(qx_deploy_steps
  COMMAND ${CMAKE_COMMAND} -DDEST=${QX_DEPLOY_DIR} "-DSTRIP=$<$<BOOL:${QX_WINDOWS_CROSS}>:${CMAKE_STRIP}>"
          "-DFILES=${qx_deploy_list}"
          "-DPROGRAM=$<TARGET_FILE:quorvex_app>" "-DDATA=$<TARGET_FILE_DIR:app>"
          -P ${PROJECT_SOURCE_DIR}/cmake/DeployFiles.cmake)
if(NOT QX_WINDOWS_CROSS)
  set(qx_deployed_libraries ${QX_DEPLOY_DIR}/data/app.so)
  if(TARGET qx_webengine)
    list(APPEND qx_deployed_libraries ${QX_DEPLOY_DIR}/data/qx_webengine.so)
  endif()
  list(APPEND qx_deploy_steps
    COMMAND ${QX_WINDEPLOYQT} --release --no-translations --no-compiler-runtime --no-opengl-sw
            --dir ${QX_DEPLOY_DIR} ${QX_DEPLOY_DIR}/quorvex_app.exe ${qx_deployed_libraries})
endif()
add_custom_target(qx_windows_deploy ALL
  ${qx_deploy_steps}
  DEPENDS quorvex_app app
  COMMENT "Laying out the program folder in ${QX_DEPLOY_DIR}"
  VERBATIM)
if(TARGET qx_webengine)
  add_dependencies(qx_windows_deploy qx_webengine)
endif()
