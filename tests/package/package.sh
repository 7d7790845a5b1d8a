#!/usr/bin/env bash
# The Debian packages as a site uses them: scripts/package builds codekeep and codekeep-admin,
# their contents and dependencies are checked, dpkg installs them on this machine, the site is
# set up with the installed tools (settings in /etc/codekeep, the daily accounts by the timer's
# own command line), and a clerk in the group codekeep starts the launcher from its desktop entry
# on a virtual display and registers a code. Bad settings, a user outside the group, a missing
# group and unreachable servers each give one line and a non-zero exit. The packages, the
# clerk, the group and /etc/codekeep are removed at the end, also on failure.
# Needs root (dpkg -i); skipped otherwise.
set -euo pipefail
# (grep in pipes reads its whole input: a grep -q that stops early fails the pipe under pipefail.)
SRC=${CODEKEEP_SOURCE_DIR:?}
BIN=${CODEKEEP_BINARY_DIR:?}
: "${CODEKEEP_DB_DIR:?}"
PKGBUILD=$BIN/package-build
DEBS=$BIN/packages
ETC=/etc/codekeep
MARK=$ETC/.package-test
CLERK=codekeep-test-clerk
PORT=$(cat "$CODEKEEP_DB_DIR/port")

say() { echo "package: [${SECONDS}s] $*"; }
if [ "$(id -u)" -ne 0 ]; then say "SKIPPED: installing packages needs root"; exit 77; fi
for tool in dpkg-deb lintian Xvfb xdotool setpriv useradd; do
    command -v "$tool" >/dev/null || { say "FAILED: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep "install ok installed" >/dev/null; }
# A site's own installation is never replaced; what an interrupted run of this test left is.
if [ ! -e "$MARK" ]; then
    for p in codekeep codekeep-admin; do
        if installed "$p"; then say "FAILED: $p is installed on this machine; remove it before this test" >&2; exit 1; fi
    done
    if [ -e "$ETC" ]; then say "FAILED: $ETC exists on this machine; move it away before this test" >&2; exit 1; fi
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/codekeep-package-XXXXXX")
chmod 711 "$WORK"
GROUP_BEFORE=$(getent group codekeep || true)
XVFB_PID="" VELA_PID=""
cleanup() {
    # The launcher ends its programs on TERM; whatever else the test's own clerk still runs goes too.
    [ -n "$VELA_PID" ] && kill "$VELA_PID" 2>/dev/null && sleep 1
    if getent passwd "$CLERK" >/dev/null; then
        for pid in $(pgrep -u "$CLERK" || true); do kill -KILL "$pid" 2>/dev/null || true; done
    fi
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    dpkg --purge codekeep-admin codekeep >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log" >&2; }
    dpkg-statoverride --remove "$ETC" 2>/dev/null || true
    rm -f "$ETC"/site.conf "$ETC"/site.conf.lock "$ETC"/admin.cnf "$MARK"
    rmdir "$ETC" 2>/dev/null || true
    getent passwd "$CLERK" >/dev/null && userdel "$CLERK" 2>/dev/null || true
    getent passwd codekeep-admin >/dev/null && userdel codekeep-admin 2>/dev/null || true
    getent group codekeep-admin >/dev/null && groupdel codekeep-admin 2>/dev/null || true
    if [ -z "$GROUP_BEFORE" ]; then groupdel codekeep 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
# An interrupted run's packages go first.
if [ -e "$MARK" ]; then dpkg --purge codekeep-admin codekeep >/dev/null 2>&1 || true; rm -f "$MARK"; fi

fail() {
    echo "package: FAILED: $*" >&2
    [ -n "${XVFB_PID:-}" ] && shot failure
    for f in "$WORK"/*.err; do [ -s "$f" ] && sed "s|^|$(basename "$f" .err): |" "$f" >&2; done
    exit 1
}
sql() { mariadb --defaults-file="$CODEKEEP_DB_DIR/root.cnf" -h 127.0.0.1 -P "$PORT" --protocol=TCP -N -B -e "$1"; }
ART=$BIN/package-artifacts
rm -rf "$ART"
mkdir -p "$ART"
shot() { xwd -root -silent -display "$DISPLAY" | xwdtopnm 2>/dev/null | pnmtopng >"$ART/$1.png" || true; }
# Exactly one line on standard error, containing the given text.
one_line() {
    local what=$1 file=$2 want=$3
    [ "$(wc -l <"$file")" -eq 1 ] || fail "$what: expected one line, got: $(cat "$file")"
    grep -qF -- "$want" "$file" || fail "$what: expected '$want' in: $(cat "$file")"
    say "ok: $what: $(cat "$file")"
}

# --- build and inspect ---------------------------------------------------------------------
say "building the packages"
"$SRC/scripts/package" --build "$PKGBUILD" --out "$DEBS" >"$WORK/package.log" 2>&1 ||
    { tail -n 40 "$WORK/package.log" >&2; fail "scripts/package"; }
grep '^[EW]: ' "$WORK/package.log" | sed 's/^/package: lintian: /' || true
# Built with Debian's hardening flags: lintian (shown its notes too) finds no binary without them.
if grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$WORK/package.log" >&2; then
    fail "lintian finds binaries built without hardening"
fi
WS=$(ls "$DEBS"/codekeep_*.deb)
AD=$(ls "$DEBS"/codekeep-admin_*.deb)
LIBDIR=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./||'; }
expect_files() {
    local deb=$1; shift
    local listing
    listing=$(contents "$deb")
    for f in "$@"; do grep -qxF -- "$f" <<<"$listing" || fail "$(basename "$deb") lacks $f"; done
}
expect_files "$WS" usr/bin/codekeep usr/bin/vela "$LIBDIR/libvela.so.1" \
    usr/share/applications/codekeep.desktop usr/share/icons/hicolor/scalable/apps/codekeep.svg \
    usr/share/man/man1/vela.1.gz usr/share/man/man1/codekeep.1.gz usr/share/doc/codekeep/copyright
expect_files "$AD" usr/bin/deviv-admin usr/share/codekeep/schema/01_zevidi.sql usr/share/codekeep/write-settings \
    usr/share/codekeep/site.conf.sample usr/share/codekeep/mariadb/60-codekeep-audit.cnf \
    usr/share/man/man1/deviv-admin.1.gz \
    lib/systemd/system/codekeep-accounts.service lib/systemd/system/codekeep-accounts.timer \
    lib/systemd/system/codekeep-audit.service lib/systemd/system/codekeep-audit.timer
contents "$WS" | grep "^$LIBDIR/libvela.so$" >/dev/null && fail "the workstation package ships the development link libvela.so"
contents "$AD" | grep "libvela" >/dev/null && fail "the admin package ships the record library"
depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
for d in libqt6widgets6 libmariadb3 libsodium23 fonts-nanum qt6-translations-l10n; do
    depends "$WS" | grep -x "$d" >/dev/null || fail "codekeep does not depend on $d: $(dpkg-deb -f "$WS" Depends)"
done
for d in libmariadb3 mariadb-client; do
    depends "$AD" | grep -x "$d" >/dev/null || fail "codekeep-admin does not depend on $d: $(dpkg-deb -f "$AD" Depends)"
done
depends "$AD" | grep "^libqt6" >/dev/null && fail "codekeep-admin depends on Qt: $(dpkg-deb -f "$AD" Depends)"
# The control fields as written: a quoted command stays one string, no placeholder contact.
DESC=$(dpkg-deb -f "$AD" Description)
grep -F '"deviv-admin accounts --days 2"' <<<"$DESC" >/dev/null && ! grep -F ';' <<<"$DESC" >/dev/null ||
    fail "codekeep-admin's description is garbled: $DESC"
for deb in "$WS" "$AD"; do
    for field in Maintainer Homepage; do
        value=$(dpkg-deb -f "$deb" "$field")
        [ -n "$value" ] || fail "$(basename "$deb") has no $field"
        grep -Ei 'example\.(org|com|net)|localhost' <<<"$value" >/dev/null && fail "$(basename "$deb") $field is a placeholder: $value"
    done
    contents "$deb" | grep -x 'etc/codekeep/' >/dev/null || fail "$(basename "$deb") does not ship /etc/codekeep"
done
say "ok: contents and dependencies ($(basename "$WS"): $(dpkg-deb -f "$WS" Installed-Size) kB," \
    "$(basename "$AD"): $(dpkg-deb -f "$AD" Installed-Size) kB)"

# --- install ---------------------------------------------------------------------------------
say "installing with dpkg -i"
dpkg -i "$WS" "$AD" >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log" >&2; fail "dpkg -i (missing dependencies? scripts/install-deps)"; }
touch "$MARK"
GID=$(getent group codekeep | cut -d: -f3)
[ -n "$GID" ] && [ "$GID" -lt 1000 ] || fail "no system group codekeep after the install"
[ "$(stat -c '%U:%G %a' "$ETC")" = "root:codekeep 750" ] || fail "$ETC is $(stat -c '%U:%G %a' "$ETC")"
for b in /usr/bin/codekeep /usr/bin/vela /usr/bin/deviv-admin; do
    readelf -d "$b" | grep -E 'RPATH|RUNPATH' >/dev/null && fail "$b carries a run path"
done
ldd /usr/bin/codekeep | grep "libvela.so.1 => /.*$LIBDIR/libvela.so.1\|libvela.so.1 => /lib/" >/dev/null ||
    fail "the installed program does not find the installed libvela: $(ldd /usr/bin/codekeep | grep vela)"
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /lib/systemd/system/codekeep-accounts.timer /lib/systemd/system/codekeep-accounts.service \
        >"$WORK/units.err" 2>&1 || fail "the units do not verify"
fi
dpkg -S "$ETC" | grep -E '^codekeep(-admin)?(, codekeep(-admin)?)?: /etc/codekeep$' >/dev/null ||
    fail "$ETC belongs to no package: $(dpkg -S "$ETC" 2>&1)"
SVC_UID=$(id -u codekeep-admin 2>/dev/null) || fail "no system user codekeep-admin after the install"
[ "$SVC_UID" -lt 1000 ] || fail "codekeep-admin is not a system user (uid $SVC_UID)"
id -nG codekeep-admin | tr ' ' '\n' | grep -x codekeep >/dev/null || fail "codekeep-admin is not in the group codekeep"
grep -x 'User=codekeep-admin' /lib/systemd/system/codekeep-accounts.service >/dev/null ||
    fail "the accounts service does not run as codekeep-admin"
say "ok: installed; group codekeep ($GID), $ETC root:codekeep 0750 of the packages, user codekeep-admin ($SVC_UID), no run paths"

# --- the site, with the installed tools --------------------------------------------------------
say "site settings and set-up with the installed deviv-admin"
/usr/share/codekeep/write-settings --group codekeep "$ETC/site.conf" >"$WORK/settings.log" 2>&1 ||
    { cat "$WORK/settings.log" >&2; fail "write-settings --group codekeep"; }
sql "DELETE FROM zevidi.hr_position; DELETE FROM zevidi.hr_duty; DELETE FROM zevidi.hr_members;
     DELETE FROM velabase.update_engine; DELETE FROM pointsdb.deviv_db_list"
CODEKEEP_SETTINGS=$ETC/site.conf DEVIV_ADMIN=/usr/bin/deviv-admin CODEKEEP_DEMO_PASSWORD=$WORK/password \
    "$SRC/scripts/site-setup" "$BIN" >"$WORK/setup.log" 2>&1 || { cat "$WORK/setup.log" >&2; fail "site set-up"; }
[ "$(stat -c '%U:%G %a' "$ETC/site.conf")" = "root:codekeep 640" ] ||
    fail "the site's settings are $(stat -c '%U:%G %a' "$ETC/site.conf") after the set-up"
install -o root -g codekeep-admin -m 0640 "$CODEKEEP_DB_DIR/admin.cnf" "$ETC/admin.cnf"

# The timer's command as the unit runs it: its user and groups, no variables of ours, no home.
UNIT_CMD=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/codekeep-accounts.service)
[ -n "$UNIT_CMD" ] || fail "the service has no ExecStart"
run_unit() {
    (cd / && setpriv --reuid=codekeep-admin --regid=codekeep-admin --groups="codekeep-admin,codekeep" \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent $UNIT_CMD)
}
rc=0
run_unit >"$WORK/timer.out" 2>"$WORK/timer.err" || rc=$?
[ "$rc" -eq 0 ] || fail "the timer's command ($UNIT_CMD) answered $rc"
[ -s "$WORK/timer.out" ] || fail "the timer's command reported nothing on standard output"
say "ok: the timer's command: $(head -1 "$WORK/timer.out")"

# --- a clerk from the desktop menu ------------------------------------------------------------
say "a clerk in the group codekeep, on a virtual display"
useradd --system --user-group --no-create-home --home-dir "$WORK/clerk" --shell /usr/sbin/nologin "$CLERK"
usermod -a -G codekeep "$CLERK"
install -d -m 700 -o "$CLERK" -g "$CLERK" "$WORK/clerk" "$WORK/clerk/runtime"
Xvfb -displayfd 5 -screen 0 1440x900x24 -nolisten tcp -ac 5>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$WORK/display")
# The command prefix that runs as a user with nothing of the build or the tests in the
# environment (an array, so that a background launcher is the process whose id is kept).
as_user() {
    AS_USER=(setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups
             env -i PATH=/usr/bin:/bin HOME="$2" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$2/runtime" LANG=C.UTF-8)
}
# shellcheck source=../support/x_keys.sh
. "$SRC/tests/support/x_keys.sh"

DESKTOP_EXEC=$(sed -n 's/^Exec=//p' /usr/share/applications/codekeep.desktop)
read -r -a EXEC_ARGS <<<"$DESKTOP_EXEC"
as_user "$CLERK" "$WORK/clerk"
"${AS_USER[@]}" "${EXEC_ARGS[@]}" >"$WORK/vela.out" 2>"$WORK/vela.err" &
VELA_PID=$!
wait_window "vela 로그인" "the sign-in window"
sleep 1
xdotool windowfocus --sync "$FOUND" 2>/dev/null || true
typed 2018000001
key Tab
tr -d '\n' <"$WORK/password" >"$WORK/password-line"
xdotool type --delay 40 --file "$WORK/password-line"
key Return
wait_window "HR인사코드정보" "the program's window"
sleep 2
shot 01-started
PROGRAM_PID=$(pgrep -u "$CLERK" -x codekeep | head -1)
[ "$(readlink "/proc/$PROGRAM_PID/exe")" = /usr/bin/codekeep ] || fail "the launcher did not start /usr/bin/codekeep"
say "ok: the desktop entry's launcher signed the clerk in and started /usr/bin/codekeep"

key F9
key F2
typed PKG
key Return
typed "Package Rank"
key Return
typed "From packages"
key F4
shot 02-registered
for _ in $(seq 1 50); do
    got=$(sql "SELECT CONCAT_WS('|', hr_po_name, hr_use_yn, mpst_code) FROM zevidi.hr_position WHERE hr_po_code='PKG'" || true)
    [ "$got" = "Package Rank|Y|2018000001" ] && break
    sleep 0.2
done
[ "$got" = "Package Rank|Y|2018000001" ] || fail "registered row: got '$got'"
say "ok: the installed program registered a code through the gateway"
key Escape
for _ in $(seq 1 100); do [ -z "$(find_window "HR인사코드정보")" ] && break; sleep 0.1; done
[ -z "$(find_window "HR인사코드정보")" ] || fail "the program's window did not close"
kill -TERM "$VELA_PID"
for _ in $(seq 1 100); do kill -0 "$VELA_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$VELA_PID" 2>/dev/null && fail "the launcher did not end on TERM"
rc=0
wait "$VELA_PID" || rc=$?
[ "$rc" -eq 0 ] || fail "the launcher ended with $rc on TERM"
VELA_PID=""

# --- bad input: one line, a non-zero exit, nothing changed -----------------------------------------
say "bad settings, users and servers"
sha1sum "$ETC/site.conf" >"$WORK/settings.sum"
# The launcher's refusal of the settings: a Korean notice, then the detail with the fix.
settings_notice() {
    local what=$1 file=$2 want=$3
    [ "$(head -n 1 "$file")" = "프로그램을 시작할 수 없습니다." ] ||
        fail "$what: expected the Korean notice first, got: $(cat "$file")"
    grep -qF -- "$want" "$file" || fail "$what: expected '$want' in: $(cat "$file")"
    say "ok: $what: $(tr '\n' ' ' <"$file")"
}
vela_as() {   # user home -> exit status; standard error in $WORK/bad.err
    local rc=0
    as_user "$1" "$2"
    echo "not-the-password" | "${AS_USER[@]}" vela run --employee 2018000001 --password-stdin \
        >"$WORK/bad.out" 2>"$WORK/bad.err" || rc=$?
    [ "$rc" -ne 0 ] || fail "the launcher ran with bad settings"
    ls /dev/shm | grep "^vela-$(id -u "$1")-" >/dev/null && fail "the refused launcher left a record"
    return 0
}
chmod 644 "$ETC/site.conf"
vela_as "$CLERK" "$WORK/clerk"
settings_notice "a site file others can read" "$WORK/bad.err" "chmod 640"
chmod 640 "$ETC/site.conf"
chown daemon "$ETC/site.conf"
vela_as "$CLERK" "$WORK/clerk"
settings_notice "a site file of the wrong owner" "$WORK/bad.err" "not root"
chown root "$ETC/site.conf"
vela_as nobody /nonexistent
settings_notice "a user outside the group" "$WORK/bad.err" "not in the group codekeep"
groupdel codekeep
vela_as "$CLERK" "$WORK/clerk"
settings_notice "a missing group" "$WORK/bad.err" "the group codekeep does not exist"
groupadd --system --gid "$GID" codekeep
usermod -a -G codekeep "$CLERK"
sha1sum -c --quiet "$WORK/settings.sum" || fail "the refusals changed the settings file"

# Unreachable servers: the admin login points at a port where nothing listens.
sed -i "s/^port=.*/port=1/" "$ETC/admin.cnf"
chgrp codekeep-admin "$ETC/admin.cnf"
sql "SELECT user, host FROM mysql.user ORDER BY 1, 2" | sha1sum >"$WORK/accounts.before"
rc=0
run_unit >"$WORK/timer.out" 2>"$WORK/bad.err" || rc=$?
[ "$rc" -ne 0 ] || fail "the timer's command answered 0 with the servers unreachable"
one_line "the timer against unreachable servers (exit $rc)" "$WORK/bad.err" "deviv-admin:"
sql "SELECT user, host FROM mysql.user ORDER BY 1, 2" | sha1sum | cmp -s - "$WORK/accounts.before" ||
    fail "the failed timer run changed the accounts"

# --- removal -----------------------------------------------------------------------------------
dpkg --purge codekeep-admin codekeep >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log" >&2; fail "dpkg --purge"; }
for p in codekeep codekeep-admin; do installed "$p" && fail "$p is still installed"; done
[ ! -e /usr/bin/vela ] && [ ! -e "/$LIBDIR/libvela.so.1" ] || fail "files left after the purge"
getent passwd codekeep-admin >/dev/null && fail "the purge left the user codekeep-admin"
dpkg-statoverride --list "$ETC" >/dev/null && fail "the purge left the override of $ETC"
say "ok: both packages purged"
