#!/usr/bin/env bash
# Cross-builds for Windows (scripts/build-windows.sh), then runs the window-free test programs
# under Wine in a fresh Wine prefix inside a temporary folder, removed afterwards, and installs and
# uninstalls the installer there silently.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh "$@"
build_dir="${KW_WINDOWS_BUILD_DIR:-build-windows}"

KW_WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/knobwright-wine.XXXXXX")"
export KW_WINEPREFIX
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
finish() {
    WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -k 2> /dev/null || true
    rm -rf "$KW_WINEPREFIX"
}
trap finish EXIT

# Making the prefix takes a while; do it once before the tests start side by side.
started=$SECONDS
bash scripts/wine-run.sh wineboot --init > /dev/null 2>&1
WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -w
echo "test-windows: the Wine prefix took $((SECONDS - started)) s"
started=$SECONDS

# The installer as an administrator's script runs it (/S): the program lands in Program Files with
# its Start-menu shortcut and its entry among the installed programs (version and publisher), and
# the installed copy answers --version and carries its icon and version resource (the program's
# own tests, pointed at it). The silent uninstaller takes all of that away and leaves the user's
# data where it was.
check_installer() {
    local version installer drive_c folder link data key failed=0
    version="$(cat VERSION)"
    installer="$build_dir/Knobwright-$version-setup.exe"
    drive_c="$KW_WINEPREFIX/drive_c"
    folder="$drive_c/Program Files/Knobwright"
    link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Knobwright.lnk"
    data="$drive_c/users/$(id -un)/AppData/Roaming/Vornick/Knobwright"
    key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Knobwright'
    fail() {
        echo "test-windows: installer: $*" >&2
        failed=1
    }
    registered() { # the value of the entry among the installed programs, empty when there is none
        bash scripts/wine-run.sh reg query "$key" /v "$1" 2> /dev/null | tr -d '\r' \
            | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
    }

    bash scripts/wine-run.sh "$installer" /S || fail "the silent install ended with status $?"
    [ -f "$folder/Knobwright.exe" ] || fail "no Program Files/Knobwright/Knobwright.exe"
    [ -f "$link" ] || fail "no Start-menu shortcut for all users"
    [ "$(registered DisplayVersion)" = "$version" ] || fail "registered version '$(registered DisplayVersion)'"
    [ "$(registered Publisher)" = Vornick ] || fail "registered publisher '$(registered Publisher)'"
    local uninstaller
    uninstaller="$(registered QuietUninstallString)"
    [ -n "$uninstaller" ] || fail "no silent uninstaller registered"
    KW_WINDOWS_PROGRAM='C:\Program Files\Knobwright\Knobwright.exe' bash scripts/wine-run.sh \
        "$build_dir/tests/test_windows_program.exe" --gtest_brief=1 \
        --gtest_filter='WindowsProgram.IsBuilt*:WindowsProgram.Carries*' || fail "the installed program's tests failed"

    mkdir -p "$data"
    echo kept > "$data/uninstall-check.txt"
    # The registered line is "<uninstaller>" /S. The uninstaller copies itself away to remove its
    # own folder and returns at once, so wait until every process in the prefix has ended.
    local program="${uninstaller#\"}"
    program="${program%%\"*}"
    [ "$uninstaller" = "\"$program\" /S" ] || fail "registered silent uninstaller: $uninstaller"
    bash scripts/wine-run.sh "$program" /S || fail "the silent uninstall ended with status $?"
    WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -w
    [ ! -e "$folder" ] || fail "Program Files/Knobwright is still there: $(ls "$folder")"
    [ ! -e "$link" ] || fail "the Start-menu shortcut is still there"
    [ -z "$(registered DisplayName)" ] || fail "still among the installed programs"
    [ "$(cat "$data/uninstall-check.txt" 2> /dev/null)" = kept ] || fail "the user's data went with it"
    rm -f "$data/uninstall-check.txt"
    [ $failed -eq 0 ] && echo "test-windows: the installer installed and uninstalled silently"
    return $failed
}

# Wine's own processes end before the display does, so none of them is left talking to a closed one.
run_tests() {
    local status=0
    ctest --test-dir "$build_dir" --output-on-failure --parallel "${KW_JOBS:-2}" --timeout 900 || status=$?
    check_installer || status=1
    WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -k 2> /dev/null || true
    return $status
}
status=0
if [ -n "${DISPLAY:-}" ]; then
    run_tests || status=$?
else
    # JUCE's message loop on Windows uses a hidden window, and Knobwright.exe opens its window;
    # Wine needs an X display for both.
    xvfb-run -a -s "-screen 0 1280x800x24" \
        bash -c "$(declare -f run_tests check_installer); build_dir='$build_dir'; wineserver='$wineserver'; run_tests" \
        || status=$?
fi
echo "test-windows: the tests under Wine took $((SECONDS - started)) s"
exit $status
