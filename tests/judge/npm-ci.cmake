# Installs the judge's packages (node-canopen) from package-lock.json into
# DEST with `npm ci`, once per lock file, and writes DEST/npm-status: "ok", or
# "unreachable: ..." when npm cannot reach the registry, which the judge's
# tests then give as their reason to skip. Any other failure fails.
#   cmake -DNPM=npm -DSOURCE=tests/judge -DDEST=build/tests/judge -P npm-ci.cmake
# Install scripts are not run: node-canopen's one native dependency (a CRC
# for block transfers) is replaced in lib/canopen.js.
file(MAKE_DIRECTORY "${DEST}")
set(status "${DEST}/npm-status")
file(SHA256 "${SOURCE}/package-lock.json" wanted)
if(EXISTS "${DEST}/node_modules/canopen/package.json" AND EXISTS "${DEST}/package-lock.json")
    file(SHA256 "${DEST}/package-lock.json" installed)
    if(installed STREQUAL wanted)
        file(WRITE "${status}" "ok\n")
        return()
    endif()
endif()
if(NOT NPM)
    message(FATAL_ERROR "npm was not found when configuring: tools/install-deps installs it")
endif()
file(REMOVE "${status}")
foreach(name package.json package-lock.json)
    configure_file("${SOURCE}/${name}" "${DEST}/${name}" COPYONLY)
endforeach()
execute_process(
    COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${DEST}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 600)
if(result EQUAL 0)
    file(WRITE "${status}" "ok\n")
    message(STATUS "node-canopen installed in ${DEST}/node_modules")
elseif(output MATCHES "ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH|network|timed out" OR result MATCHES "timeout")
    string(REGEX MATCH "[^\n]*(ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH|network|timed out)[^\n]*" line "${output}")
    file(WRITE "${status}" "unreachable: npm could not reach the registry (${line}; exit ${result})\n")
    message(WARNING "npm could not reach the registry: the CANopen judge's tests are skipped\n${output}")
else()
    message(FATAL_ERROR "npm ci for the CANopen judge failed (${result}):\n${output}")
endif()
