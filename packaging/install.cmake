# SPDX-License-Identifier: GPL-3.0-or-later
# Installed layout (GNUInstallDirs; paths relative to the prefix):
#   <libdir>/trellan/            the program folder: trellan, trellanctl,
#                                bin/ffmpeg -> the system's ffmpeg,
#                                img -> <datadir>/trellan/img,
#                                pedal-keys.conf (placeholders), the demo's
#                                virtual pedal demo/libpedal_sim.so
#   <bindir>/trellan, trellanctl links into the program folder, which the
#                                programs find through /proc/self/exe
#   <datadir>/applications, metainfo, icons/hicolor, bash-completion,
#   <mandir>/man1, <datadir>/doc/trellan, and the udev rule
include(GNUInstallDirs)
set(TRELLAN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/trellan)
set(TRELLAN_APP_ID org.trellan.Trellan)
set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${gen}/links)

install(TARGETS trellan trellanctl RUNTIME DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR})
install(TARGETS pedal_sim LIBRARY DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR}/demo NAMELINK_SKIP)
install(FILES pedal-keys.conf DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/img/Kelmo_log.png ${PROJECT_SOURCE_DIR}/res/img/Kelmo_log@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/trellan/img)

# Links between folders under the prefix are relative; they are made here and
# installed as links.
function(trellan_install_link from_dir to_path name)
  file(RELATIVE_PATH target /prefix/${from_dir} /prefix/${to_path})
  file(MAKE_DIRECTORY ${gen}/links/${from_dir})
  file(CREATE_LINK ${target} ${gen}/links/${from_dir}/${name} SYMBOLIC)
  install(FILES ${gen}/links/${from_dir}/${name} DESTINATION ${from_dir})
endfunction()
trellan_install_link(${CMAKE_INSTALL_BINDIR} ${TRELLAN_INSTALL_PROGRAM_DIR}/trellan trellan)
trellan_install_link(${CMAKE_INSTALL_BINDIR} ${TRELLAN_INSTALL_PROGRAM_DIR}/trellanctl trellanctl)
trellan_install_link(${TRELLAN_INSTALL_PROGRAM_DIR} ${CMAKE_INSTALL_DATADIR}/trellan/img img)
# The system's ffmpeg, found outside the prefix: relative only when the
# prefix is the folder above it (/usr for /usr/bin/ffmpeg).
install(CODE "
  set(program_dir \"\${CMAKE_INSTALL_PREFIX}/${TRELLAN_INSTALL_PROGRAM_DIR}\")
  set(ffmpeg \"${TRELLAN_FFMPEG}\")
  cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX \"\${ffmpeg}\" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH ffmpeg \"\${program_dir}/bin\" \"\${ffmpeg}\")
  endif()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${program_dir}/bin\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${program_dir}/bin/ffmpeg -> \${ffmpeg}\")
  file(CREATE_LINK \"\${ffmpeg}\" \"\$ENV{DESTDIR}\${program_dir}/bin/ffmpeg\" SYMBOLIC)
")

# Desktop integration.
install(FILES desktop/${TRELLAN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/${TRELLAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icon/128_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TRELLAN_APP_ID}.png)
endforeach()
install(FILES completion/trellan completion/trellanctl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages and the package's changelog, compressed as Debian expects.
set(compressed)
foreach(file man/trellan.1 man/trellanctl.1 debian/changelog)
  get_filename_component(name ${file} NAME)
  set(out ${gen}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${out}
    DEPENDS ${file} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(trellan_packaging_files ALL DEPENDS ${compressed})
install(FILES ${gen}/trellan.1.gz ${gen}/trellanctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellan)
install(FILES ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellan RENAME changelog.Debian.gz)
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME trellan)
