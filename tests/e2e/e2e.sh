#!/usr/bin/env bash
# End to end, as a user: the launcher signs the demo employee in and starts codekeep on a virtual
# X display; the grid has the focus from the start; key presses list, register, edit and retire
# a position code and open its history;
# after each save the grid has the focus (Down/Up pick the row the next key acts on); Esc with
# typed input asks first and keeps the window, and so does a page key; Ctrl+Tab, Ctrl+PgUp/PgDn
# and Ctrl+Shift+Tab change the page from the grid and from an edit; retire answered No brings no
# second box, and a retired row is not retired again; the database rows and the launcher record
# are checked after each step; Esc closes the window.
# Then the sign-in window: a wrong password is refused, the right one opens the program, and the
# launcher ends with its program on TERM, and on TERM while its sign-in window waits. Last, a
# password the employee changed survives the site set-up run again.
# Screenshots of every step go to $CODEKEEP_BINARY_DIR/e2e-artifacts.
set -euo pipefail
SRC=${CODEKEEP_SOURCE_DIR:?}
BIN=${CODEKEEP_BINARY_DIR:?}
: "${CODEKEEP_DB_DIR:?}"
ART=$BIN/e2e-artifacts
WORK=$(mktemp -d "${TMPDIR:-/tmp}/codekeep-e2e-XXXXXX")
chmod 700 "$WORK"
rm -rf "$ART"
mkdir -p "$ART"

export CODEKEEP_SETTINGS=$WORK/site.conf
export CODEKEEP_REGISTRY=$WORK/registry
export CODEKEEP_DEMO_PASSWORD=$WORK/password
export XDG_RUNTIME_DIR=$WORK/runtime
PORT=$(cat "$CODEKEEP_DB_DIR/port")

XVFB_PID="" VELA_PID=""
cleanup() {
    exec 7>&- 2>/dev/null || true
    [ -n "$VELA_PID" ] && kill "$VELA_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "e2e: FAILED: $*" >&2
    shot failure || true
    [ -f "$WORK/vela.err" ] && sed 's/^/vela: /' "$WORK/vela.err" >&2
    exit 1
}
sql() { mariadb --defaults-file="$CODEKEEP_DB_DIR/root.cnf" -h 127.0.0.1 -P "$PORT" --protocol=TCP -N -B -e "$1"; }
shot() { xwd -root -silent -display "$DISPLAY" | xwdtopnm 2>/dev/null | pnmtopng >"$ART/$1.png"; }
# shellcheck source=../support/x_keys.sh
. "$SRC/tests/support/x_keys.sh"
# Waits until a query answers the expected value.
expect_sql() {
    local what=$1 query=$2 want=$3 got=""
    for _ in $(seq 1 50); do
        got=$(sql "$query" || true)
        [ "$got" = "$want" ] && { echo "e2e: ok: $what"; return; }
        sleep 0.2
    done
    fail "$what: expected '$want', got '$got'"
}

echo "e2e: site set-up on the test servers"
sql "DELETE FROM zevidi.hr_position; DELETE FROM zevidi.hr_duty; DELETE FROM zevidi.hr_members;
     DELETE FROM velabase.update_engine; DELETE FROM pointsdb.deviv_db_list"
"$SRC/scripts/site-setup" "$BIN" >"$WORK/setup.log" 2>&1 || { cat "$WORK/setup.log"; fail "site set-up"; }

echo "e2e: virtual display"
Xvfb -displayfd 5 -screen 0 1440x900x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.err" &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$WORK/display")

echo "e2e: launcher sign-in"
mkfifo "$WORK/vela.in"
"$BIN/launcher/vela" run --employee 2018000001 --password-stdin --program "$BIN/app/codekeep" \
    <"$WORK/vela.in" >"$WORK/vela.out" 2>"$WORK/vela.err" &
VELA_PID=$!
exec 7>"$WORK/vela.in"
cat "$CODEKEEP_DEMO_PASSWORD" >&7

wait_window "HR인사코드정보" "the window"
sleep 2
shot 01-started

# The launcher record: one slot taken by codekeep, one program counted.
RECORD=$(ls /dev/shm | grep "^vela-$(id -u)-$VELA_PID-" | head -1)
[ -n "$RECORD" ] || fail "no launcher record"
probe() { VELA_RECORD=/$RECORD "$E2E_PROBE" | grep "^$1=" | cut -d= -f2-; }
[ "$(probe ProgramCount)" = 1 ] || fail "ProgramCount is $(probe ProgramCount), not 1"
[ "$(probe Program1)" = codekeep.exe ] || fail "slot 1 holds '$(probe Program1)'"
echo "e2e: ok: slot 1 taken, one program counted"

echo "e2e: at start the grid has the focus: F9 and Down pick the second row, F3 edits it"
key F9
key Down
key F3
key ctrl+a
typed "Second Row"
key F4
expect_sql "the second row edited by the first keys" "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='P02'" \
    "Second Row"

echo "e2e: list (F9) and register (F2, F4)"
key F9
shot 02-listed
key F2
typed "E2E"
key Return
typed "E2E Rank"
key Return
typed "End to end"
shot 03-register-typed
key F4
expect_sql "registered row" \
    "SELECT CONCAT_WS('|', hr_po_name, hr_po_ename, hr_use_yn, mpst_code, chk_svr, p_day IS NOT NULL) FROM zevidi.hr_position WHERE hr_po_code='E2E'" \
    "E2E Rank|End to end|Y|2018000001|1|1"
expect_sql "one history entry" \
    "SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[2018000001]-(', ''))) / 14 FROM zevidi.hr_position WHERE hr_po_code='E2E'" "1.0000"
shot 04-registered

echo "e2e: after a save the grid has the focus: Down picks the next row, F3 edits that one"
key Down
key F3
key ctrl+a
typed "P01 Edited"
key F4
expect_sql "the row below edited" "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='P01'" "P01 Edited"
key Up

echo "e2e: edit (F3, F4)"
key F3
key ctrl+a
typed "E2E Rank Two"
shot 05-edit-typed
key F4
expect_sql "edited name" "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='E2E'" "E2E Rank Two"
expect_sql "two history entries" \
    "SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[2018000001]-(', ''))) / 14 FROM zevidi.hr_position WHERE hr_po_code='E2E'" "2.0000"
shot 06-edited

echo "e2e: retire (F6, confirm)"
key F6
shot 07-retire-confirm
key Return
expect_sql "retired, row kept" "SELECT hr_use_yn FROM zevidi.hr_position WHERE hr_po_code='E2E'" "N"
expect_sql "three history entries" \
    "SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[2018000001]-(', ''))) / 14 FROM zevidi.hr_position WHERE hr_po_code='E2E'" "3.0000"
shot 08-retired

echo "e2e: history view (F7)"
key F7
shot 09-history
key Escape

echo "e2e: Esc with typed input asks first; Enter answers the default No and keeps the window"
key F2
typed "ZZ"
key Escape
sleep 0.5
shot 10-ask-on-esc
key Return
sleep 0.5
[ -n "$(find_window "HR인사코드정보")" ] || fail "Esc closed the window with typed input"
key F5
expect_sql "nothing written by the kept input" "SELECT COUNT(*) FROM zevidi.hr_position WHERE hr_po_code='ZZ'" "0"

echo "e2e: a page key with typed input asks as Esc does; Enter answers No and keeps the page and the typing"
key Down
key F3
key ctrl+a
typed "Kept Typing"
key ctrl+Tab
sleep 0.5
shot 10b-ask-on-page-key
key Return
sleep 0.5
key F4
expect_sql "the typing saved on the page it was typed on" "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='P01'" \
    "Kept Typing"

echo "e2e: the page keys, from the grid and from an edit"
key ctrl+Tab
sleep 0.5
shot 11-duty-page
key F2
typed "D2E"
key Return
typed "E2EDuty"
key F4
expect_sql "Ctrl+Tab: registered on the duty page" "SELECT hr_du_name FROM zevidi.hr_duty WHERE hr_du_code='D2E'" "E2EDuty"

echo "e2e: retire answered No (Esc) brings no second box: the next keys edit the row"
key F6
sleep 0.5
shot 11a-retire-no
key Escape
sleep 0.5
key F3
key ctrl+a
typed "E2EDutyTwo"
key F4
expect_sql "No wrote nothing, the edit after it saved" \
    "SELECT CONCAT_WS('|', hr_du_name, hr_use_yn) FROM zevidi.hr_duty WHERE hr_du_code='D2E'" "E2EDutyTwo|Y"
key F2
key ctrl+Prior
key Down
key F6
key Return
expect_sql "Ctrl+PgUp from the code edit: a position retired" \
    "SELECT hr_use_yn FROM zevidi.hr_position WHERE hr_po_code='P01'" "N"
key ctrl+Next
key F6
key Return
expect_sql "Ctrl+PgDn: the first duty retired" "SELECT hr_use_yn FROM zevidi.hr_duty WHERE hr_du_code='D01'" "N"
key ctrl+shift+Tab
key F3
key ctrl+a
typed "E2E Back"
key F4
expect_sql "Ctrl+Shift+Tab: the first position edited" "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='E2E'" "E2E Back"
echo "e2e: retiring a retired row says so and writes nothing"
P_DAY=$(sql "SELECT p_day FROM zevidi.hr_position WHERE hr_po_code='E2E'")
key F6
sleep 0.5
shot 11b-already-retired
key Return
sleep 0.5
expect_sql "no second retire entry" \
    "SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[2018000001]-(', ''))) / 14 FROM zevidi.hr_position WHERE hr_po_code='E2E'" "4.0000"
expect_sql "the row's time kept" "SELECT p_day FROM zevidi.hr_position WHERE hr_po_code='E2E'" "$P_DAY"

echo "e2e: close (Esc)"
key Escape
for _ in $(seq 1 100); do
    xdotool search --name "HR인사코드정보" >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --name "HR인사코드정보" >/dev/null 2>&1 && fail "the window did not close"
sleep 0.5
[ "$(probe ProgramCount)" = 0 ] || fail "ProgramCount is $(probe ProgramCount) after close"
[ "$(probe Handle1)" = 0 ] || fail "slot 1 handle is $(probe Handle1) after close"
[ -z "$(probe Program1)" ] || fail "slot 1 still names '$(probe Program1)'"
echo "e2e: ok: slot 1 free, count lowered"

echo q >&7
exec 7>&-
for _ in $(seq 1 100); do kill -0 "$VELA_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$VELA_PID" 2>/dev/null && fail "the launcher did not end"
VELA_PID=""

echo "e2e: the launcher's sign-in window (vela run --window)"
"$BIN/launcher/vela" run --window --employee 2018000001 --program "$BIN/app/codekeep" \
    >"$WORK/vela-window.out" 2>"$WORK/vela.err" &
VELA_PID=$!
wait_window "vela 로그인" "the sign-in window" 100
sleep 1
xdotool windowfocus --sync "$FOUND" 2>/dev/null || true
typed "not-the-password"
key Return
shot 12-signin-refused
[ -z "$(find_window "HR인사코드정보")" ] || fail "a wrong password started the program"
kill -0 "$VELA_PID" 2>/dev/null || fail "the launcher ended after a wrong password"
tr -d '\n' <"$CODEKEEP_DEMO_PASSWORD" >"$WORK/password-line"
xdotool type --delay 40 --file "$WORK/password-line"
key Return
wait_window "HR인사코드정보" "the window after the sign-in"
[ -n "$(find_window "vela - 김민준\[2018000001\]")" ] || fail "the launcher's window is missing"
sleep 1
shot 13-launcher-window
kill -TERM "$VELA_PID"
for _ in $(seq 1 150); do kill -0 "$VELA_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$VELA_PID" 2>/dev/null && fail "the launcher did not end on TERM"
wait "$VELA_PID" || fail "the launcher ended with an error"
ENDED=$VELA_PID VELA_PID=""
[ -z "$(find_window "HR인사코드정보")" ] || fail "the program outlived its launcher's end"
ls /dev/shm | grep -q "^vela-$(id -u)-$ENDED-" && fail "the launcher's record was left in /dev/shm"
echo "e2e: ok: sign-in window refused a wrong password, signed in, and the launcher closed its program"

echo "e2e: TERM ends the launcher while its sign-in window waits"
"$BIN/launcher/vela" run --window --employee 2018000001 --program "$BIN/app/codekeep" \
    >"$WORK/vela-window.out" 2>"$WORK/vela.err" &
VELA_PID=$!
wait_window "vela 로그인" "the sign-in window" 100
kill -TERM "$VELA_PID"
for _ in $(seq 1 150); do kill -0 "$VELA_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$VELA_PID" 2>/dev/null && fail "the launcher did not end on TERM at its sign-in window"
wait "$VELA_PID" || fail "the launcher ended with an error on TERM at its sign-in window"
VELA_PID=""
echo "e2e: ok: ended on TERM at the sign-in window"

echo "e2e: a password the employee changed survives the site set-up run again"
NEWPW="e2e-New-$RANDOM-Pw1"
printf '%s\n%s\n' "$(cat "$CODEKEEP_DEMO_PASSWORD")" "$NEWPW" |
    "$BIN/launcher/vela" passwd 2018000001 --password-stdin >"$WORK/passwd.out" 2>&1 || { cat "$WORK/passwd.out"; fail "vela passwd"; }
"$SRC/scripts/site-setup" "$BIN" >"$WORK/setup.log" 2>&1 || { cat "$WORK/setup.log"; fail "site set-up again"; }
# Signed in with the changed one; the next must be new too (the servers refuse one used before).
printf '%s\n%s\n' "$NEWPW" "e2e-Third-$RANDOM-Pw2" |
    "$BIN/launcher/vela" passwd 2018000001 --password-stdin >"$WORK/passwd.out" 2>&1 || {
    cat "$WORK/passwd.out"; fail "the changed password did not survive the set-up"; }
echo "e2e: ok: the changed password was kept"
echo "e2e: screenshots in $ART"
