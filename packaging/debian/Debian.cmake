# The Debian package made from the install: `cpack -G DEB` in the build
# folder (tools/package does it all).
install(TARGETS Lumarsel lumarsel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The updater is the program's own, not a command of the user's: outside the
# PATH, where an installed configurator looks for it, with its window beside
# it.
install(TARGETS Ethernet_Update Ethernet_Update_Window RUNTIME DESTINATION lib/lumarsel)
# So are the virtual bus and the simulated converter that `lumarsel-cli
# simulate` starts.
install(TARGETS lumarsel-canbus lumarsel-devsim RUNTIME DESTINATION lib/lumarsel)
# The Qt SerialBus transports, which the configurator loads from there.
if(TARGET lumarsel_canbus_qt_module)
    install(TARGETS lumarsel_canbus_qt_module LIBRARY DESTINATION lib/lumarsel/modules)
endif()

# The menu entry and the icon (lumarsel.svg; the PNG sizes in icons/ are
# rendered from it with `rsvg-convert -w N -h N lumarsel.svg`).
install(FILES ${packaging}/lumarsel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/lumarsel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
    install(FILES ${packaging}/icons/lumarsel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME lumarsel.png)
endforeach()


set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/lumarsel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging}/debian/copyright DESTINATION ${doc_dir})

# What Debian expects beside the programs: manual pages and the changelog,
# compressed without a time stamp so that every build makes the same bytes.
set(compressed)
foreach(source man/Lumarsel.1 man/lumarsel-cli.1 debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
        OUTPUT ${output}
        COMMAND gzip -9nc ${packaging}/${source} > ${output}
        DEPENDS ${packaging}/${source})
    list(APPEND compressed ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Lumarsel.1.gz ${CMAKE_CURRENT_BINARY_DIR}/lumarsel-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_PACKAGE_NAME lumarsel)
set(CPACK_PACKAGE_VENDOR "Lumarsel")
set(CPACK_PACKAGE_CONTACT "Lumarsel developers <developers@lumarsel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for DALI / CANopen protocol converters")
set(CPACK_PACKAGE_DESCRIPTION
    "Creates and edits the configurations of DALI / CANopen protocol converters,
writes their CANopen EDS file, compiles the device images and hands them to
the updater, which is included. lumarsel-cli offers the same checks, files
and images without windows.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Qt's own texts (standard buttons, file dialogs) in the chosen language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# The Qt and pugixml libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
