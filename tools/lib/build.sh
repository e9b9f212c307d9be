# Shared by the build scripts: how a build folder is configured.

# configure DIR CMAKE_OPTIONS...: configures DIR with Ninja (and ccache, where
# installed, so that a second build of the same sources compiles nothing),
# only when it is not configured yet; a folder another generator made is
# made again. Later builds let CMake configure again when a CMake file changed.
# ccache names the sources relative to the clone and leaves the compiling
# folder out of its key, so that another clone of the same code (a CI
# checkout) finds what this one compiled; only the debugger's source paths
# may then name the other clone.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

configure() {
    local dir=$1
    shift
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    [ -f "$dir/CMakeCache.txt" ] && return 0
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}
