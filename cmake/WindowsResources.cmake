# Gives a Windows program its icon and version information (a resource
# compiled by the toolchain's resource compiler); elsewhere it does nothing.
function(lumarsel_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(NAME ${target})
    set(DESCRIPTION ${description})
    set(ICON ${PROJECT_SOURCE_DIR}/packaging/windows/lumarsel.ico)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
