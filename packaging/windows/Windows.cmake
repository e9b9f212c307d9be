# The programs for Windows with what they need to run: the Qt DLLs, the
# platform and style plugins, the compiler's runtime DLLs and Qt's own
# translations, in the installed layout (bin/ beside share/lumarsel/, which
# the programs take for an installation and keep their workspace in the
# user's %APPDATA%\Lumarsel). `cpack -G NSIS` makes the installer;
# tools/windows-package also makes the portable zip, flat, from the same files.
# The virtual bus and the simulated converter that `lumarsel-cli simulate`
# starts lie beside it, as every program does on Windows.
install(TARGETS Lumarsel lumarsel-cli Ethernet_Update Ethernet_Update_Window lumarsel-canbus
                lumarsel-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:Qt6::Network> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

# The Qt DLLs are linked against the compiler's shared runtime, which Debian
# ships with its debugging symbols: the packages carry it stripped.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH ${path} path)
    set(stripped ${CMAKE_CURRENT_BINARY_DIR}/runtime/${dll})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/runtime)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${path}
                    COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${stripped} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# The programs without their debugging symbols, in the installer as in the zip.
set(CPACK_STRIP_FILES ON)

# Qt's texts for its own buttons and file dialogs in other languages: the
# translations are the same files on every platform, taken from the host's
# Qt (Debian's qt6-translations-l10n).
file(GLOB qt_translations /usr/share/qt6/translations/qtbase_*.qm)
install(FILES ${qt_translations} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumarsel)

set(CPACK_PACKAGE_NAME Lumarsel)
set(CPACK_PACKAGE_VENDOR "The Lumarsel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configurator for DALI / CANopen protocol converters")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lumarsel)
set(CPACK_PACKAGE_FILE_NAME lumarsel-${PROJECT_VERSION}-win64-setup)
set(CPACK_PACKAGE_EXECUTABLES Lumarsel Lumarsel)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${packaging}/windows/lumarsel.ico)
set(CPACK_NSIS_MUI_UNIICON ${packaging}/windows/lumarsel.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ${CMAKE_INSTALL_BINDIR}/Lumarsel.exe)
set(CPACK_NSIS_DISPLAY_NAME Lumarsel)
set(CPACK_NSIS_PACKAGE_NAME Lumarsel)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_RESOURCE_FILE_LICENSE ${packaging}/windows/licence.txt)
# A 64-bit installer for the 64-bit program (NSIS makes 32-bit ones by
# default, which a 64-bit-only Windows cannot run).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_GENERATOR NSIS)
include(CPack)
