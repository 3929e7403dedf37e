# Installed layout (GNUInstallDirs; paths relative to the prefix):
#   <libdir>/trellan/            the program folder: trellan, trellanctl,
#                                bin/ffmpeg -> the system's ffmpeg, img/,
#                                pedal-keys.conf (placeholders), the demo's
#                                virtual pedal libpedal_sim.so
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
install(TARGETS pedal_sim LIBRARY DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR} NAMELINK_SKIP)
install(FILES pedal-keys.conf DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/img/Kelmo_log.png DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR}/img)

# Links are made here and installed as links.
file(CREATE_LINK ${TRELLAN_FFMPEG} ${gen}/links/ffmpeg SYMBOLIC)
install(FILES ${gen}/links/ffmpeg DESTINATION ${TRELLAN_INSTALL_PROGRAM_DIR}/bin)
file(RELATIVE_PATH bin_to_program /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TRELLAN_INSTALL_PROGRAM_DIR})
foreach(program trellan trellanctl)
  file(CREATE_LINK ${bin_to_program}/${program} ${gen}/links/${program} SYMBOLIC)
  install(FILES ${gen}/links/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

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
