#!/usr/bin/env bash
# The packaging checks, on an already built build folder:
# 1. the deb and the rpm (scripts/package.sh): their files, the marker, their dependencies;
# 2. the desktop entry, the AppStream metadata and the deb itself pass their validators;
# 3. `cmake --install` into a temporary prefix with a code runtime: the installed client starts,
#    finds the runtime and reports the package kind unknown; the same tree as an AppImage's
#    mounted folder, with a stand-in image file, reports appimage;
# 4. the deb installed for real with apt-get (root only): /usr/bin/vantor-desktop starts and
#    reports deb; it is removed again at the end, also when a check fails.
#   tests/packaging/packaging_test.sh [build-folder]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
here=$repo/tests/packaging
run_gui=$repo/tests/gui/run-gui-test.sh
app_id=ai.halvex.vantor
package=vantor-desktop
icon_sizes=(16 22 24 32 48 64 128 256 512)
# lintian tags accepted on the deb, each with its reason in the README ("Packages").
accepted_lintian_tags=()

work=$(mktemp -d /tmp/vantor-packaging-XXXXXX)
deb_installed=0
reconfigured=0
cleanup() {
  local rc=$?
  if ((deb_installed)); then
    apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1 ||
      echo "packaging: could not remove the installed $package" >&2
  fi
  if ((reconfigured)); then
    cmake -S "$repo" -B "$build" -DVANTOR_CODE_RUNTIME_DIR= >/dev/null || true
  fi
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT

failures=0
fail() {
  echo "packaging: FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "packaging: $*"; }

# The files that the desktop looks for, below a prefix.
desktop_files() {
  local prefix=$1
  echo "$prefix/bin/$package"
  echo "$prefix/share/applications/$app_id.desktop"
  echo "$prefix/share/metainfo/$app_id.metainfo.xml"
  echo "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
  for size in "${icon_sizes[@]}"; do echo "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"; done
}
marker=lib/$package/package-kind

# Starts an installed client under its own display and session bus and checks it. Like the GUI
# tests, a start that fails is tried once more, so that a starved display on a loaded machine
# does not fail the run; a real fault fails twice.
start_client() {
  "$run_gui" "$here/start_installed_client.sh" "$@" && return 0
  echo "packaging: trying that start once more" >&2
  "$run_gui" "$here/start_installed_client.sh" "$@"
}

validate_desktop_files() {
  local root=$1 out
  # The validator of Debian 12 predates the desktop entry format 1.5 and its key
  # SingleMainWindow; any other message fails.
  out=$(desktop-file-validate "$root/share/applications/$app_id.desktop" 2>&1 |
    grep -v 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' || true)
  [[ -z $out ]] || fail "desktop-file-validate: $out"
  appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.txt")"
}

# --- 1. The packages.
step "building the deb and the rpm"
VANTOR_CODE_RUNTIME_DIR= "$repo/scripts/package.sh" "$build" >/dev/null
debs=("$build"/packages/*.deb)
rpms=("$build"/packages/*.rpm)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "expected one deb in $build/packages"
((${#rpms[@]} == 1)) && [[ -f ${rpms[0]} ]] || fail "expected one rpm in $build/packages"
deb=${debs[0]} rpm=${rpms[0]}

step "inspecting $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$work/deb-files"
while read -r path; do
  grep -qx -- "-[rwx-]* \.$path" "$work/deb-files" || fail "the deb has no file $path"
done < <(desktop_files /usr; echo "/usr/$marker")
grep -qx -- "-rwxr-xr-x \./usr/bin/$package" "$work/deb-files" || fail "the deb's executable is not mode 755"
dpkg-deb -x "$deb" "$work/deb"
[[ $(cat "$work/deb/usr/$marker") == deb ]] || fail "the deb's marker does not say deb"
file "$work/deb/usr/bin/$package" | grep -q "ELF 64-bit.*, stripped" || fail "the deb's executable is not a stripped ELF file"
[[ $(dpkg-deb -f "$deb" Package Version Maintainer | tr '\n' '|') == "Package: $package|Version: 0.2.0|Maintainer: Halvex AI <"*">|" ]] ||
  fail "the deb's name, version or maintainer: $(dpkg-deb -f "$deb" Package Version Maintainer)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0 libglib2.0-0; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "the deb does not depend on $library: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for library in libayatana-appindicator3-1 libx11-6 libxi6; do
  [[ $recommends == *"$library"* ]] || fail "the deb does not recommend $library: $recommends"
done
[[ $depends != *appindicator* ]] || fail "the tray library is loaded at run time; the deb must not depend on it"

step "inspecting $(basename "$rpm")"
rpm -qlp "$rpm" >"$work/rpm-files" 2>/dev/null
while read -r path; do
  grep -qx -- "$path" "$work/rpm-files" || fail "the rpm has no file $path"
done < <(desktop_files /usr; echo "/usr/$marker")
grep -q '^/usr/share/icons/hicolor/[^/]*$\|^/usr/share/applications$\|^/usr/bin$' "$work/rpm-files" &&
  fail "the rpm owns a shared folder: $(grep '^/usr/share/icons/hicolor/[^/]*$\|^/usr/share/applications$\|^/usr/bin$' "$work/rpm-files")"
# The marker's size and digest, as the rpm records them: the word "rpm" and a line feed.
read -r _ size _ digest _ < <(rpm -qp --dump "$rpm" 2>/dev/null | grep "^/usr/$marker ") || true
[[ ${size:-} == 4 && ${digest:-} == "$(printf 'rpm\n' | sha256sum | cut -d' ' -f1)" ]] ||
  fail "the rpm's marker does not say rpm"
[[ $(rpm -qp --queryformat '%{NAME} %{VERSION}' "$rpm" 2>/dev/null) == "$package 0.2.0" ]] ||
  fail "the rpm's name or version"
requires=$(rpm -qp --requires "$rpm" 2>/dev/null)
for library in libgtk-3.so.0 libwebkit2gtk-4.1.so.0 libjavascriptcoregtk-4.1.so.0; do
  grep -q "^$library()" <<<"$requires" || fail "the rpm does not require $library"
done
rpm_recommends=$(rpm -qp --recommends "$rpm" 2>/dev/null)
for library in libayatana-appindicator-gtk3 libX11 libXi; do
  grep -q "$library" <<<"$rpm_recommends" || fail "the rpm does not recommend $library"
done

# --- 2. Validators.
step "validating the desktop entry, the metadata and the deb"
validate_desktop_files "$work/deb/usr"
suppress=()
((${#accepted_lintian_tags[@]})) && suppress=(--suppress-tags "$(IFS=,; echo "${accepted_lintian_tags[*]}")")
if ! lintian --fail-on error,warning "${suppress[@]}" "$deb" >"$work/lintian.txt" 2>&1; then
  fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.txt")"
fi

# --- 3. cmake --install into a temporary prefix, with a code runtime.
step "installing into a temporary prefix"
runtime=$work/code-runtime
mkdir -p "$runtime"
node=$(command -v /usr/bin/node || command -v node)
ln -s "$node" "$runtime/node"
cp "$repo/tests/fixtures/code-runtime/main.js" "$repo/tests/fixtures/code-runtime/VERSION" "$runtime/"
reconfigured=1
cmake -S "$repo" -B "$build" -DVANTOR_CODE_RUNTIME_DIR="$runtime" >/dev/null
# An AppImage's folder holds the installed tree under usr/, so the same install serves both.
appdir=$work/AppDir
prefix=$appdir/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$repo" -B "$build" -DVANTOR_CODE_RUNTIME_DIR= >/dev/null
reconfigured=0
while read -r path; do [[ -f $path ]] || fail "cmake --install put no $path"; done < <(desktop_files "$prefix")
[[ -x $prefix/lib/$package/code-runtime/node && -f $prefix/lib/$package/code-runtime/main.js ]] ||
  fail "cmake --install put no code runtime into lib/$package/code-runtime"
[[ ! -e $prefix/$marker ]] || fail "cmake --install wrote the package-kind marker"
validate_desktop_files "$prefix"

step "starting the client installed by hand"
start_client "$prefix/bin/$package" "$prefix/share/applications/$app_id.desktop" \
  unknown --runtime || fail "the client installed into a temporary prefix"

step "starting the same tree as an AppImage's mounted folder"
printf 'stand-in for an AppImage file\n' >"$work/Vantor-0.2.0-x86_64.AppImage"
APPIMAGE=$work/Vantor-0.2.0-x86_64.AppImage APPDIR=$appdir \
  start_client "$prefix/bin/$package" "$prefix/share/applications/$app_id.desktop" \
  appimage --runtime || fail "the client in an AppImage's folder"

# --- 4. The deb, installed for real.
if ((EUID != 0)); then
  echo "packaging: SKIPPED the real install of the deb: it needs root" >&2
else
  step "installing $(basename "$deb") with apt-get"
  # One real install at a time on a machine that several checkouts share.
  exec 9>/tmp/vantor-desktop-deb-test.lock
  flock 9
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    fail "$package is already installed on this machine; the test leaves such an install alone"
  else
    deb_installed=1
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.txt" 2>&1; then
      [[ $(command -v "$package") == /usr/bin/$package ]] || fail "$package is not on PATH in /usr/bin"
      start_client "/usr/bin/$package" "/usr/share/applications/$app_id.desktop" deb ||
        fail "the client installed from the deb"
    else
      fail "apt-get install: $(cat "$work/apt.txt")"
    fi
    step "removing $package"
    if apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >"$work/apt.txt" 2>&1; then
      deb_installed=0
      for path in "/usr/bin/$package" "/usr/lib/$package" "/usr/share/applications/$app_id.desktop"; do
        [[ ! -e $path ]] || fail "$path is left after removing the package"
      done
    else
      fail "apt-get purge: $(cat "$work/apt.txt")"
    fi
  fi
  flock -u 9
fi

if ((failures)); then
  echo "packaging: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging: all checks passed"
