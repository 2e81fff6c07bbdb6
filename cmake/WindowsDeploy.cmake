# The program folder as the installer lays it out (target qx_windows_deploy):
# quorvex_app.exe, the Qt libraries and plug-ins it loads, the mingw runtime,
# and data\ with app.so, ui_assets and the fonts Windows lacks.
set(QX_DEPLOY_DIR ${CMAKE_BINARY_DIR}/deploy/Quorvex)
set(qx_qt ${QX_WINDOWS_SDK}/qt6)
file(GLOB qx_mingw_runtime_dir LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
set(qx_deploy_files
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
  "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll|."
  "${QX_ICON_FONT_FILE}|data/fonts")

string(JOIN "," qx_deploy_list ${qx_deploy_files})
add_custom_target(qx_windows_deploy ALL
  COMMAND ${CMAKE_COMMAND} -DDEST=${QX_DEPLOY_DIR} -DSTRIP=${CMAKE_STRIP}
          "-DFILES=${qx_deploy_list}"
          "-DPROGRAM=$<TARGET_FILE:quorvex_app>" "-DDATA=$<TARGET_FILE_DIR:app>"
          -P ${PROJECT_SOURCE_DIR}/cmake/DeployFiles.cmake
  DEPENDS quorvex_app app
  COMMENT "Laying out the program folder in ${QX_DEPLOY_DIR}"
  VERBATIM)
