#!/usr/bin/env bash
# End-to-end checks of TELVORAN in a real terminal (tmux) on the demo
# installation:
#   terminal_test.sh SOURCE_DIR BUILD_DIR
# Types into the parameter form, confirms, checks the print file, the
# print program run and its outcome shown in a window, the refusals (bad
# date, reversed range with its beep, N in the confirmation), Esc during a
# 999-copy run (asked, then stopped: nothing left), Esc with exit status 0,
# Esc while the print program hands a job to a printer (held while asked;
# N, S before lp, S once lp has the job), CORREU: without mail settings
# and with a mail server (Esc between two messages),
# that no window stack file is left and that no data file changed; then, in
# a second session, the browse lists (F4 on the community and flat fields),
# help (F1), the calculator (Alt+X) and the calendar (Alt+C); then the
# Aranese confirmation; then a missing data file in Spanish.
set -euo pipefail
src="$1"
build="$2"
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }

source "$src/scripts/tmux-test-lib.sh"
tmux_test_init telvoran-term

"$src/scripts/demo-prepare" "$work/demo" "$build" >/dev/null
source "$work/demo/env"
bin="$build/driver/TELVORAN"
sums() { md5sum "$ZELROOT"/DADES/*.dat; }
before="$(sums)"

# Starts TELVORAN in a fresh 80 x 25 session; its exit status lands in
# $work/rc and everything it writes to the terminal in $work/out.
start() {
  rm -f "$work/rc" "$work/out"
  tmux_next_server
  tm -f /dev/null new-session -d -s t -x 80 -y 25 \
    "cd '$ZELROOT' && ZELROOT='$ZELROOT' ZELTMP='$ZELTMP' ZELEXE='$ZELEXE' \
     LANG=C.UTF-8 TERM=xterm-256color '$bin'; echo \$? > '$work/rc'; sleep 30"
  tm pipe-pane -o -t t "cat >> '$work/out'"
}
screen() { tm capture-pane -p -t t; }
# Waits up to 15 s for a text on the screen.
on_screen() { screen | grep -qF -- "$1"; }
not_on_screen() { ! on_screen "$1"; }
wait_for() { poll 150 on_screen "$1" || fail "timed out waiting for: $1"; }
wait_gone() { poll 150 not_on_screen "$1" || fail "still on the screen: $1"; }
wait_exit() { poll 150 test -s "$work/rc" || fail "the program did not end"; }
keys() { tm send-keys -t t "$@"; sleep 0.3; }
cursor_row() { tm display -p -t t '#{cursor_y}'; }
bells() { tr -cd '\a' < "$work/out" | wc -c; }
# Esc twice (to the first field, then out of the form): status 0, no window
# stack file left, no data file changed.
end_session() {
  keys Escape
  sleep 0.3
  keys Escape
  wait_exit
  [ "$(cat "$work/rc")" = "0" ] || fail "exit status $(cat "$work/rc") $1"
  [ ! -e "${ZELTMP}WinPush.tmp" ] || fail "WinPush.tmp left behind $1"
  tm kill-server 2>/dev/null || true
  [ "$(sums)" = "$before" ] || fail "a data file changed $1"
}

start
wait_for "Data de l'informe"
screen | head -1 | grep -qF "Administracio de finques" || fail "title on row 1"
screen | grep -qF "Fins a la comunitat" || fail "labels"
date_row="$(cursor_row)"

# A date that does not exist beeps and keeps the cursor in the date field.
b0="$(bells)"
keys -l "31/02/2024"
keys Enter
[ "$(bells)" -gt "$b0" ] || fail "no beep for 31/02/2024"
[ "$(cursor_row)" = "$date_row" ] || fail "left the date field after a bad date"

# A lower bound above the upper one keeps the form (back on the first field,
# no confirmation asked).
keys Home C-y
keys -l "31/12/2026"
keys Enter
keys C-y; keys -l "5"; keys Enter Enter
b0="$(bells)"
keys C-y; keys -l "4"; keys Enter Enter Enter
sleep 0.5
screen | grep -qF "Confirmeu" && fail "a reversed range asked for confirmation"
[ "$(bells)" -gt "$b0" ] || fail "no beep for a reversed range"
[ "$(cursor_row)" = "$date_row" ] || fail "a reversed range did not go back to the first field"

# N in the confirmation returns to the form with the values kept.
keys Enter
keys C-y; keys -l "1"; keys Enter Enter
keys C-y; keys -l "999"; keys Enter Enter Enter
wait_for "Confirmeu"
keys -l "N"; keys Enter
wait_gone "Confirmeu"
# (the field being edited shows the stored edit form of the date)
screen | grep -qE "31/12/2026|311226" || fail "values lost after N"
screen | grep -qF "999" || fail "upper bound lost after N"

# S prints: the print file is written and the print program makes the PDF.
rm -f "${ZELTMP}zizavezu.tmp" "${ZELTMP}statements.pdf"
keys Enter Enter Enter Enter Enter Enter
wait_for "Confirmeu"
keys -l "S"; keys Enter
poll 150 test -s "${ZELTMP}statements.pdf" || true
[ -s "${ZELTMP}zizavezu.tmp" ] || fail "no print file"
[ -s "${ZELTMP}statements.pdf" ] || fail "the print program did not run"
grep -q "RESUM DE DESPESES" "${ZELTMP}zizavezu.tmp" || fail "print file content"
# What the print program said is shown in a window over the form until a key.
wait_for "statements.pdf"
keys Enter
wait_gone "statements.pdf"
wait_for "Data de l'informe"

# Esc during a long run (999 copies of each community) asks first; S stops
# it: no print file, nothing handed on (no PDF, no half-made one), the form
# back with its values.
rm -f "${ZELTMP}zizavezu.tmp" "${ZELTMP}statements.pdf"
keys Enter Enter Enter Enter Enter
keys C-y; keys -l "999"; keys Enter
wait_for "Confirmeu"
keys -l "S"; keys Enter
wait_for "ESC: ATURAR"
keys Escape
wait_for "Voleu aturar la impressió? (S/N)"
keys -l "S"
wait_gone "Voleu aturar"
wait_for "Data de l'informe"
wait_gone "ESC: ATURAR"
sleep 0.5
[ ! -e "${ZELTMP}zizavezu.tmp" ] || fail "print file left after a stopped run"
ls "$ZELTMP" | grep -q "statements" && fail "a PDF after a stopped run: $(ls "$ZELTMP")"
screen | grep -qF "999" || fail "copies lost after a stopped run"

# Esc ends the program with status 0 and leaves no window stack behind.
end_session "after printing"

# Esc while the print program prints to LP: through a slow lp stand-in: the
# print program and what it started are held (T) while asked; N goes on and
# prints, S ends it before lp, and S once lp has the job says it had it.
mkdir "$work/lpbin"
printf '#!/bin/sh\necho called "$*" >>%s/lp.log; sleep "$(cat %s/lp-s)"; echo done >>%s/lp.log\n' \
  "$work" "$work" "$work" >"$work/lpbin/lp"
chmod +x "$work/lpbin/lp"
export PATH="$work/lpbin:$PATH"
sed -i 's/^Sortida=.*/Sortida=LP:oficina\r/' "${ZELTMP}NuvaTerm.ini"
state() {  # the state letter of the module's print program; nothing when none runs
  local m
  m="$(pgrep -P "$(tm display -p -t t '#{pane_pid}')" -x TELVORAN)" || return 0
  ps -o stat= -p "$(pgrep -P "$m" -x ZIZAVEZU)" 2>/dev/null | cut -c1
}
gone() { [ -z "$(state)" ]; }
# esc_at COPIES [lp]: prints COPIES, Esc once the print program works (once lp has the job).
esc_at() {
  keys Enter Enter Enter Enter Enter C-y; keys -l "$1"; keys Enter
  wait_for "Confirmeu"; keys -l "S"; keys Enter
  wait_for "EL PROGRAMA D'IMPRESSIÓ TREBALLA"
  [ -z "${2:-}" ] || poll 600 test -e "$work/lp.log" || fail "lp not started"
  keys Escape
  wait_for "Voleu aturar la impressió? (S/N)"
  [ "$(state)" = T ] || fail "print program not held while asked: $(state)"
}
start
wait_for "Data de l'informe"
echo 1 >"$work/lp-s"
esc_at 999
sleep 1
[ ! -e "$work/lp.log" ] || fail "lp started while asked"
keys -l N
poll 1800 on_screen "4995 pàgines enviades a la impressora oficina" || fail "no outcome after N"
[ "$(cat "$work/lp.log")" = "called -d oficina -- ${ZELTMP}zizavezu.pdf"$'\n'done ] ||
  fail "lp after N: $(cat "$work/lp.log")"
keys Enter
rm "$work/lp.log" "${ZELTMP}zizavezu.pdf"
esc_at 999
keys -l S
wait_gone "ESC: ATURAR"
poll 150 gone || fail "print program left after S"
sleep 1
ls "$work" "$ZELTMP" | grep -E "lp.log|zizavezu.(pdf|tmp)" && fail "left after S"
screen | grep -qF "impressora" && fail "a message after S"
echo 30 >"$work/lp-s"
esc_at 1 lp
keys -l S
wait_for "La impressió s'ha aturat"
wait_for "mireu-ne la cua"
poll 150 gone || fail "print program left after S during lp"
grep -q done "$work/lp.log" && fail "lp not ended"
[ ! -e "${ZELTMP}zizavezu.tmp" ] || fail "print file left after S during lp"
keys Enter
end_session "after the printer runs"
# CORREU: from the form, copies 0: the print program writes one PDF per
# owner, then the sending is tried; without [Correu] settings the message
# window says what is missing, the folder stays for telvoran-send.
sed -i 's/^Sortida=.*/Sortida=CORREU:correu\r/' "${ZELTMP}NuvaTerm.ini"
start
wait_for "Data de l'informe"
keys Enter Enter Enter Enter Enter C-y; keys -l 0; keys Enter
wait_for "Confirmeu"; keys -l S; keys Enter
wait_for "[Correu]"
on_screen "PDF amb" || fail "CORREU: the print program's outcome: $(screen)"
[ "$(grep -c $'^S\t' "${ZELTMP}correu/resum.reg")" = 47 ] || fail "CORREU: the folder"
keys Enter
end_session "after CORREU:"

# CORREU: with a mail server (the send test's, one message a second): the
# last row counts the messages, Esc asks between two and S stops; every
# message begun has its outcome in the journal, and telvoran-send sends
# the rest.
py=/usr/bin/python3
if "$py" -c 'import aiosmtpd' 2>/dev/null; then
  (cd "$work" && cp "$src/tools/telvoran_send/tests/smtp_server.py" . &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
      -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1)
  (cd "$work" && exec "$py" smtp_server.py "$work" "$work/maildir" >"$work/smtp.log" 2>&1) &
  smtp_pid=$!
  trap 'kill $smtp_pid 2>/dev/null || true; tmux_test_cleanup' EXIT
  poll 100 test -s "$work/port" || fail "no mail server: $(cat "$work/smtp.log")"
  printf 'machine 127.0.0.1 login oficina password secret\n' >"$work/netrc"
  export NETRC="$work/netrc"
  mkdir -p "${ZELROOT}CORREU"
  grep -a $'^S\t' "${ZELTMP}correu/resum.reg" | awk -F'\t' '{print $2 ";" $4 ";o" $2 "." $4 "@example.org"}' \
    >"${ZELROOT}CORREU/Adreces.csv"
  cp "${ZELROOT}Nuva.ini" "$work/Nuva.ini.saved"
  printf '[Correu]\r\nServidor=smtp://127.0.0.1:%s\r\nUsuari=oficina\r\nRemitent=oficina@finques.example\r\nCertificats=%s\r\nPerMinut=60\r\n' \
    "$(cat "$work/port")" "$work/cert.pem" >>"${ZELROOT}Nuva.ini"
  start
  wait_for "Data de l'informe"
  keys Enter Enter Enter Enter Enter C-y; keys -l 0; keys Enter
  wait_for "Confirmeu"; keys -l S; keys Enter
  wait_for "CORREU: MISSATGE 1 DE 47"
  keys Escape
  wait_for "Voleu aturar la impressió? (S/N)"
  keys -l S
  wait_for "enviats:"
  journal="${ZELTMP}correu/enviaments.txt"
  sent="$(grep -c $'\tACCEPTAT\t' "$journal")"
  [ "$sent" -ge 1 ] && [ "$sent" -lt 47 ] || fail "CORREU: Esc after $sent messages"
  [ "$(grep -c $'\tPENDENT\t' "$journal")" = "$sent" ] || fail "CORREU: a message without its outcome"
  keys Enter
  end_session "after CORREU: stopped"
  sed -i '/^PerMinut/d' "${ZELROOT}Nuva.ini"
  "$build/tools/telvoran_send/telvoran-send" "${ZELTMP}correu" >/dev/null || fail "CORREU: the rest"
  [ "$(ls "$work/maildir/new" | wc -l)" = 47 ] || fail "CORREU: $(ls "$work/maildir/new" | wc -l) of 47 in all"
  kill $smtp_pid; wait $smtp_pid 2>/dev/null || true
  cp "$work/Nuva.ini.saved" "${ZELROOT}Nuva.ini"
fi
sed -i 's/^Sortida=.*/Sortida=PDF:statements.pdf\r/' "${ZELTMP}NuvaTerm.ini"

# The pop-ups of a fresh session: the browse lists, help, calendar and
# calculator, each returning to the field it was opened from.
start
wait_for "Data de l'informe"
date_row="$(cursor_row)"
cursor_at() { echo "$(cursor_row),$(tm display -p -t t '#{cursor_x}')"; }
keys Enter
community_at="$(cursor_at)"

# F4 on the lower community lists the demo communities; Enter on the third
# puts its code in the field and the cache file goes with the list.
keys F4
wait_for "Comunitats"
for c in "001  C. MAJOR, 24 (SABADELL)" "003  PL. DE LA VILA, 3 (GRANOLLERS)" \
    "005  RBLA. CATALUNYA, 45"; do
  screen | grep -qF -- "$c" || fail "community list: $c"
done
[ -e "${ZELTMP}Browse.tmp" ] || fail "no Browse.tmp while the list is open"
keys Down Down Enter
wait_gone "Comunitats"
screen | grep -qF "Des de la comunitat .... 003 " || fail "F4 did not put 003 in the field"
[ ! -e "${ZELTMP}Browse.tmp" ] || fail "Browse.tmp left after the list closed"

# The choice moved on to the flat field; F4 there lists only the eight
# owners of community 3.
keys F4
wait_for "Propietaris"
for o in "001  GIM" "003  ROVIRA SALA*CLARA" "008  PUJOL GARCIA*JOAN"; do
  screen | grep -qF -- "$o" || fail "owner list of community 3: $o"
done
screen | grep -qE "(FERRER ROCA|VIDAL SOLER|009  )" && fail "owners of another community listed"
keys Escape
wait_gone "Propietaris"
[ ! -e "${ZELTMP}Browse.tmp" ] || fail "Browse.tmp left after Esc"

# F1 shows the help text; Esc returns to the same field.
keys BTab
[ "$(cursor_at)" = "$community_at" ] || fail "Shift+Tab did not go back to the community"
keys F1
wait_for "Ajuda del formulari"
keys Escape
wait_gone "Ajuda del formulari"
[ "$(cursor_at)" = "$community_at" ] || fail "Esc from the help did not return to the field"

# Alt+X, 12.5, F types 1250 into the field being edited.
keys C-y M-x
wait_for "┌────────────────────────┐"
keys -l "12.5"
screen | grep -qF "12,5  │" || fail "the calculator's entry line"
keys F
wait_gone "┌────────────────────────┐"
screen | grep -qF "Des de la comunitat .... 1250" || fail "the calculator did not type 1250"
[ -s "$work/demo/term/ZELCALC.TMP" ] || fail "no calculator state file in the terminal folder"

# Alt+C, Left (the day before), F puts that date in the report-date field.
keys BTab
[ "$(cursor_row)" = "$date_row" ] || fail "not back on the date field"
keys M-c
wait_for "DL DT DC DJ DV DS DG"
keys Left F
wait_gone "DL DT DC DJ DV DS DG"
want="$(date -d yesterday +%-d/%-m/%Y)"
screen | grep -qF "Data de l'informe ...... $want" || fail "the calendar did not type $want"
keys Enter
[ "$(cursor_row)" != "$date_row" ] || fail "the date from the calendar was refused"

end_session "after the pop-ups"

# Ended by a signal with a list open (as when its terminal is closed): the
# terminal comes back and neither the window stack nor the list's cache is
# left in the temporary folder.
start
wait_for "Data de l'informe"
keys Enter F4
wait_for "Comunitats"
[ -e "${ZELTMP}WinPush.tmp" ] && [ -e "${ZELTMP}Browse.tmp" ] || fail "no work files with the list open"
module_pid="$(pgrep -P "$(tm display -p -t t '#{pane_pid}')" -x TELVORAN)" ||
  fail "TELVORAN not found under the pane's shell"
kill -TERM "$module_pid"
wait_exit
[ "$(cat "$work/rc")" = "143" ] || fail "exit status $(cat "$work/rc") after SIGTERM"
[ ! -e "${ZELTMP}WinPush.tmp" ] || fail "WinPush.tmp left behind after SIGTERM"
[ ! -e "${ZELTMP}Browse.tmp" ] || fail "Browse.tmp left behind after SIGTERM"
tm kill-server 2>/dev/null || true

# In Aranese the confirmation offers the letters of its own answers, and
# the first (Ò, typed without its accent) prints.
sed -i 's/^Idioma=.*/Idioma=OCI\r/' "${ZELTMP}NuvaTerm.ini"
rm -f "${ZELTMP}statements.pdf"
start
wait_for "Data der informe"
keys Enter Enter Enter Enter Enter Enter
wait_for "Confirmatz era impression (Ò/N)"
keys -l "o"; keys Enter
wait_for "statements.pdf"
[ -s "${ZELTMP}statements.pdf" ] || fail "Aranese Ò did not print"
keys Enter
wait_for "Data der informe"
end_session "in Aranese"

# A data file that is missing with no definition to create it from: the
# Spanish message, and status 0 after a key.
sed -i 's/^Idioma=.*/Idioma=SPA\r/' "${ZELTMP}NuvaTerm.ini"
rm -f "$ZELROOT/DADES/TDespesa.dat" "$ZELROOT/ddf/TDespesa.xdf"
start
wait_for "NO SE PUEDE ACCEDER AL FICHERO DADES\\TDespesa"
keys x
wait_exit
[ "$(cat "$work/rc")" = "0" ] || fail "exit status $(cat "$work/rc") after the open failure"

echo "terminal: all checks passed"
