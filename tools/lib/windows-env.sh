# Shared by the Windows build scripts: where the cross-built dependencies live
# and how a Debian source package is fetched without touching the machine's
# apt set-up.

# Built once per machine and reused by every clone: outside the clone, one
# folder per dependency version.
windows_cache=${LUMARSEL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumarsel-windows}
# The host Qt's version; the Windows Qt is built from the same source.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/[+~-].*//')
qt_prefix=$windows_cache/qt-${qt_version:-none}
mingw_toolchain=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/mingw-w64-x86_64.cmake
# The compiler's runtime DLLs that the Qt DLLs need.
mingw_runtime_dlls=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    mingw_runtime_dlls+=("$(realpath -m "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll 2>/dev/null || echo $dll)")")
done

# debian_source PACKAGE[=VERSION] DIR: downloads the source package into DIR
# (a private source list naming the machine's own archive and release), and
# prints the path of its .dsc file.
debian_source() {
    local package=$1 dir=$2 archive release
    mkdir -p "$dir/apt/lists/partial"
    read -r archive release < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' \
        'Identifier: Packages' 'Label: Debian' 'Component: main' | head -n 1)
    echo "deb-src $archive $release main" >"$dir/apt/sources.list"
    local options=(-o "Dir::Etc::SourceList=$dir/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                   -o "Dir::State::Lists=$dir/apt/lists" -o "APT::Sandbox::User=root")
    apt-get "${options[@]}" -qq update
    (cd "$dir" && apt-get "${options[@]}" -qq source --download-only "$package" >/dev/null)
    ls "$dir"/"${package%%=*}"_*.dsc | head -n 1
}
