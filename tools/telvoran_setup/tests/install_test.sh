#!/usr/bin/env bash
# From an install into a scratch prefix, as an office would use it:
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION
# telvoran-setup makes a new installation, the installed recmgr loads the
# golden statement's data (golden_data/: the records of the report test's
# basic statement, saved with `recmgr save`), the installed telvoran-print
# and ZIZAVEZU print it, and the print file must equal the golden one.
# Only the prefix's programs are on PATH; the build folder is on no path
# and no installed file names it.
set -euo pipefail
src="$1"
build="$2"
version="$3"
work="$(mktemp -d /tmp/telvoran-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" --strip >/dev/null
export PATH="$prefix/bin:/usr/bin:/bin"
unset ZELROOT ZELTMP ZELEXE
cd "$work"
# No installed file names the build folder (stripped, the programs keep no
# debug paths either).
if grep -rlF "$build" "$prefix" >"$work/refs"; then fail "names the build folder: $(cat "$work/refs")"; fi

# The installed documents name what an installed system has: the guide
# beside the README, its sample print files, no file of the source tree.
doc="$prefix/share/doc/telvoran"
grep -n "tools/zizavezu\|build/release\|build/demo/env\|tests/data" "$doc/README.md" "$doc/printing.md" &&
  fail "an installed document names a path of the sources"
for f in printing.md copyright examples/statement_letterhead.tmp; do
  [ -f "$doc/$f" ] || fail "no $doc/$f"
done

programs=(TELVORAN ZIZAVEZU telvoran-print recmgr telvoran-setup)
for p in "${programs[@]}"; do
  [ "$(command -v "$p")" = "$prefix/bin/$p" ] || fail "$p is not the installed one"
  [ "$("$p" --version)" = "$p $version" ] || fail "$p --version: $("$p" --version)"
  [ -f "$prefix/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
[ -f "$prefix/share/man/man5/Nuva.ini.5.gz" ] || fail "no manual page for the settings"
for page in "$prefix"/share/man/man*/*.gz; do
  zcat "$page" | LC_ALL=C.UTF-8 groff -ww -man -z 2>"$work/warn" || fail "groff failed on $page"
  [ ! -s "$work/warn" ] || fail "groff on $page: $(cat "$work/warn")"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >/dev/null 2>"$work/warn" || fail "man -l $page"
  [ ! -s "$work/warn" ] || fail "man -l $page: $(cat "$work/warn")"
done

# The module's usage through the locale: Catalan without an installation.
TELVORAN --help | grep -q '^ús: TELVORAN$' || fail "TELVORAN --help: $(TELVORAN --help)"

# Refusals: a language it does not know, a folder with something in it.
set +e
telvoran-setup "$work/x" --language FRA >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "unknown language gave $rc"
[ ! -e "$work/x" ] || fail "unknown language made the folder"
mkdir "$work/full" && touch "$work/full/keep"
telvoran-setup "$work/full" >/dev/null 2>"$work/err"; rc=$?
[ $rc -eq 1 ] || fail "non-empty folder gave $rc"
grep -q "no és una carpeta buida" "$work/err" || fail "message for a non-empty folder: $(cat "$work/err")"
[ "$(ls -A "$work/full")" = keep ] || fail "a refused folder was written"
# A folder the settings files cannot name whole: refused, nothing made.
for name in 'a;b' $'a\nb' $'a\rb' 'a\b'; do
  telvoran-setup "$work/bad/$name" >/dev/null 2>"$work/err"; rc=$?
  [ $rc -eq 1 ] || fail "folder ${name@Q} gave $rc"
  grep -q "trieu una altra carpeta" "$work/err" || fail "message for ${name@Q}: $(cat "$work/err")"
  [ ! -e "$work/bad" ] || fail "folder ${name@Q}: something was made"
done
# What the shell would read otherwise is quoted in env: the folders come back whole.
odd="$work/q'\$(x)\`y\` \"z\""
telvoran-setup "$odd" >/dev/null 2>"$work/err" || fail "folder ${odd@Q}: $(cat "$work/err")"
[ "$(source "$odd/env" && echo "$ZELROOT|$ZELTMP")" = "$odd/root/|$odd/tmp/" ] ||
  fail "env of ${odd@Q}: $(cat "$odd/env")"

# Ended by a signal halfway (many data files to make, stopped while it
# makes them): what it made goes, the folders above DIR it made too, an
# empty DIR that was there stays, and the next run there succeeds.
cp -a "$prefix" "$work/slow"
ddf="$work/slow/share/telvoran/ddf"
for i in $(seq 1 300); do cp "$ddf/CobramH.xdf" "$ddf/Z$i.xdf"; done
mkdir "$work/kept"
for row in "TERM 143 $work/k/a/b $work/k" "HUP 129 $work/kept $work/kept" "INT 130 $work/k/c $work/k"; do
  read -r sig want dir top <<<"$row"
  env --default-signal=INT "$work/slow/bin/telvoran-setup" "$dir" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ "$(ls "$dir/root/DADES" 2>/dev/null | wc -l)" -ge 3 ] && break
    sleep 0.05
  done
  kill -STOP $pid
  [ -d "$dir/root/DADES" ] && [ ! -e "$dir/env" ] || fail "SIG$sig: not stopped halfway"
  kill -"$sig" $pid
  kill -CONT $pid
  wait $pid; rc=$?
  [ $rc -eq "$want" ] || fail "SIG$sig gave $rc"
  if [ "$top" = "$dir" ]; then
    [ -d "$dir" ] && [ -z "$(ls -A "$dir")" ] || fail "SIG$sig: $dir is not as it was: $(ls -A "$dir")"
  else
    [ ! -e "$top" ] || fail "SIG$sig left $(find "$top" | head -5)"
  fi
  telvoran-setup "$dir" >/dev/null 2>"$work/err" || fail "after SIG$sig: $(cat "$work/err")"
  rm -rf "$work/k" "$work/kept"/*
done
set -e

# Another language: its separators and its messages.
telvoran-setup "$work/glg" --language GLG >"$work/out"
grep -q "Instalación nova en $work/glg" "$work/out" || fail "Galician messages: $(cat "$work/out")"
grep -q $'^Idioma=GLG\r$' "$work/glg/root/Nuva.ini" || fail "Galician Nuva.ini"
grep -q $'^Idioma=GLG\r$' "$work/glg/tmp/NuvaTerm.ini" || fail "Galician NuvaTerm.ini"
grep -q $'^; A cabeceira do administrador e a liña final (35 caracteres cada unha).\r$' \
  "$work/glg/root/Nuva.ini" || fail "Galician comments in Nuva.ini: $(cat "$work/glg/root/Nuva.ini")"
grep -q "^# Os cartafoles desta instalación" "$work/glg/env" || fail "Galician env: $(cat "$work/glg/env")"
(source "$work/glg/env" && TELVORAN --help) >"$work/out"
grep -q "^O módulo do estado de liquidación" "$work/out" || fail "Galician usage: $(cat "$work/out")"
(source "$work/glg/env" && recmgr stat "$work/glg" 2>"$work/err") && fail "recmgr stat of a folder"
grep -qF "recmgr: $work/glg é un cartafol, non un ficheiro de datos" "$work/err" ||
  fail "Galician recmgr message: $(cat "$work/err")"

# The new installation, in Catalan.
inst="$work/finques"
telvoran-setup "$inst" >"$work/out"
grep -q "Ompliu la secció \[Administrador\] de $inst/root/Nuva.ini" "$work/out" ||
  fail "next steps: $(cat "$work/out")"
grep -qF "export ZELEXE='$prefix/bin/'" "$inst/env" || fail "ZELEXE: $(cat "$inst/env")"
for key in Nom Adreca1 Adreca2 Adreca3 Adreca4 Linia6 NIF Poblacio; do
  grep -q $'^'"$key"$'=\r$' "$inst/root/Nuva.ini" || fail "no blank $key in Nuva.ini"
done
for sep in 'DatCaracter=/' 'DatOrdre=DMA' 'DecCaracter=,' 'MilCaracter=.'; do
  grep -qF "$sep"$'\r' "$inst/root/Nuva.ini" || fail "no $sep in Nuva.ini"
done
[ "$(ls "$inst/root/DADES" | wc -l)" -eq "$(ls "$inst/root/ddf" | wc -l)" ] || fail "data files"
source "$inst/env"
cd "$ZELROOT"

# --check: a fresh installation checks clean; each row plants one problem,
# which is found with its file (and line) and a non-zero exit; the
# installation is put back between rows. The temporary folder is ZELTMP's,
# given as the second argument in one row.
chmod 755 "$work"  # the unprivileged user's row goes through it
cp -a "$inst" "$work/inst.orig"
ziz="$prefix/bin/ZIZAVEZU"
R="$ZELROOT"
set_key() { LC_ALL=C sed -i "0,/^$1=/s|^$1=.*|$1=$2\r|" "${R}Nuva.ini"; }
set_rate() { LC_ALL=C sed -i "/^\[$1\]/,/^Honoraris=/s|^Honoraris=.*|Honoraris=$2\r|" "${R}Nuva.ini"; }
line_of() {
  LC_ALL=C awk -v s="[$1]" -v k="$2=" 'index($0, s) == 1 { f = 1; next } /^\[/ { f = 0 }
    f && index($0, k) == 1 { print NR; exit }' "${R}Nuva.ini"
}
restore() {
  chmod -R u+w "$inst"
  rm -rf "$inst" && cp -a "$work/inst.orig" "$inst"
  [ -e "$ziz" ] || mv "$work/ZIZAVEZU" "$ziz"
}
as=()
for row in fresh utf8-35 utf8-broken utf8-mark long-nom rate-comma rate-letter form help \
    definition data server mail-server mail-contacts print-program temp terminal; do
  want=1
  where=
  temp=()
  case "$row" in
    fresh) want=0 ;;
    utf8-35) want=0; set_key Nom "$(printf 'é%.0s' {1..35})" ;;
    utf8-broken) set_key Nom 'Gestió Finques'; set_key Adreca1 $'Pla\x87a Major'
      where="${R}Nuva.ini:$(line_of Administrador Nom): error: aquesta línia és UTF-8" ;;
    utf8-mark) set_key Adreca1 $'Pla\x87a Major'; sed -i '1s/^/\xef\xbb\xbf/' "${R}Nuva.ini"
      where="${R}Nuva.ini:$(line_of Administrador Adreca1): error: el fitxer comença amb la marca" ;;
    long-nom) want=3; set_key Nom "$(printf 'A%.0s' {1..36})"
      where="${R}Nuva.ini:$(line_of Administrador Nom): avís: Nom té 36 caràcters" ;;
    rate-comma) want=3; set_rate Iva0 21,5; where="${R}Nuva.ini:$(line_of Iva0 Honoraris): avís:" ;;
    rate-letter) want=3; set_rate Ret1 2l; where="${R}Nuva.ini:$(line_of Ret1 Honoraris): avís:" ;;
    form) rm "${R}FORMS/TELVORAN.ZPN"; where="${R}FORMS/TELVORAN.ZPN: error:" ;;
    help) rm "${R}AJUDA/TELVORAN.HLP"; where="${R}AJUDA/TELVORAN.HLP: error:" ;;
    definition) rm "${R}ddf/PagamH.xdf"; where="${R}ddf/PagamH.xdf: error:" ;;
    data) rm "${R}DADES/CobramH.dat"; mkdir "${R}DADES/CobramH.dat"
      where="${R}DADES/CobramH.dat: error: no es pot obrir" ;;
    server) printf '[Dades]\r\nServidor=host=127.0.0.1 port=1 dbname=finques\r\n' >>"${R}Nuva.ini"
      where="${R}Nuva.ini:$(line_of Dades Servidor): error: DADES/TDespesa.dat al servidor" ;;
    mail-server) printf '[Correu]\r\nServidor=imap://mail.example\r\nRemitent=o@f.example\r\n' >>"${R}Nuva.ini"
      mkdir -p "${R}CORREU"; printf '3;1;a@example.org\r\n' >"${R}CORREU/Adreces.csv"
      where="${R}Nuva.ini:$(line_of Correu Servidor): error: Servidor=imap://mail.example de [Correu] no comença" ;;
    mail-contacts) want=3
      printf '[Correu]\r\nServidor=smtp://127.0.0.1:25\r\nRemitent=o@f.example\r\n' >>"${R}Nuva.ini"
      mkdir -p "${R}CORREU"; printf 'Comunitat;Pis;Adreça\r\n3;1;a@example.org\r\n3;2;b@@example.org\r\n' >"${R}CORREU/Adreces.csv"
      where="${R}CORREU/Adreces.csv:3: avís:" ;;
    print-program) mv "$ziz" "$work/ZIZAVEZU"; where="$ziz: error:" ;;
    # Root writes anywhere: the row runs as nobody, who may write the
    # terminal folder but not the temporary one.
    temp) chmod 555 "$ZELTMP"; temp=("$ZELTMP")
      if [ "$(id -u)" = 0 ]; then chown nobody "$inst/term"; as=("$(PATH=/usr/sbin:/sbin command -v runuser)" -u nobody --); fi
      where="${ZELTMP%/}: error: no es pot escriure a la carpeta temporal" ;;
    terminal) chmod 555 "$inst/term"
      if [ "$(id -u)" = 0 ]; then chown nobody "$ZELTMP"; as=("$(PATH=/usr/sbin:/sbin command -v runuser)" -u nobody --); fi
      where="$inst/term/: error: no es pot escriure a la carpeta del terminal" ;;
  esac
  set +e
  "${as[@]}" "$prefix/bin/telvoran-setup" --check "$R" "${temp[@]}" >"$work/out" 2>&1
  rc=$?
  set -e
  [ $rc -eq $want ] || fail "check $row gave $rc, not $want: $(cat "$work/out")"
  if [ $want -eq 0 ]; then
    grep -q "cap problema" "$work/out" || fail "check $row: $(cat "$work/out")"
  else
    grep -qF -- "$where" "$work/out" || fail "check $row: no '$where' in $(cat "$work/out")"
  fi
  as=()
  restore
done

# --upgrade: a form file changed in the root is the package's again; the
# data and Nuva.ini stay as they are.
echo "' changed" >>"${R}FORMS/TELVORAN.ZPN"
set_key Nom 'FINQUES PROVA'
kept="$(md5sum "${R}Nuva.ini" "${R}"DADES/*.dat)"
telvoran-setup --upgrade "$R" >"$work/out" || fail "upgrade: $(cat "$work/out")"
cmp -s "${R}FORMS/TELVORAN.ZPN" "$prefix/share/telvoran/FORMS/TELVORAN.ZPN" || fail "upgrade: form"
[ "$(md5sum "${R}Nuva.ini" "${R}"DADES/*.dat)" = "$kept" ] || fail "upgrade changed Nuva.ini or data"
restore

# With no data there is nothing to print: exit 0 and no statements.
telvoran-print 31/12/2026 1 0 999 999 1 >"$work/out" 2>&1 || fail "empty installation: $(cat "$work/out")"
[ -s "$work/out" ] || fail "an empty run said nothing"
[ ! -e "${ZELTMP}statements.pdf" ] || fail "an empty run printed"

# The office's identity (the golden one's) and a terminal printing to text
# on the golden date.
for key in Nom Adreca1 Adreca2 Adreca3 Adreca4 Linia6 NIF Poblacio; do
  line="$(LC_ALL=C grep -a "^$key=" "$src/sample/Nuva.ini")"
  LC_ALL=C sed -i "s|^$key=\r\$|$line|" "$ZELROOT/Nuva.ini"
done
printf '[Sistema]\r\nData=20261208\r\nSortida=TXT:out.txt\r\nIdioma=CAT\r\n' >"${ZELTMP}NuvaTerm.ini"

for seq in "$src"/tools/telvoran_setup/tests/golden_data/*.seq; do
  recmgr load "${ZELROOT}DADES/$(basename "$seq" .seq).dat" "$seq" || fail "load $seq"
done
telvoran-print 30/11/2026 1 2 1 4 1 >/dev/null || fail "print run"
cmp "${ZELTMP}zizavezu.tmp" "$src/driver/tests/golden/basic.tmp" || fail "print file differs"
grep -q "RESUM DE DESPESES" "${ZELTMP}out.txt" || fail "ZIZAVEZU wrote no statement"
# A folder reached through a link (a symlinked /srv) takes an installation.
mkdir "$work/srv-real" && ln -s "$work/srv-real" "$work/srv"
telvoran-setup "$work/srv/finques" >/dev/null || fail "setup through a linked folder"
recmgr stat "$work/srv/finques/root/DADES/PagamH.dat" >/dev/null || fail "its data files"

# A workstation for the installation, made without writing into the root:
# from its env and its own temporary folder (the same working date and
# device), the batch printer prints the same print file.
roots="$(find "$ZELROOT" -type f -exec md5sum {} + | sort)"
telvoran-setup --workstation "$work/ws" "$ZELROOT" >"$work/out" || fail "workstation: $(cat "$work/out")"
[ "$(find "$ZELROOT" -type f -exec md5sum {} + | sort)" = "$roots" ] || fail "workstation wrote into the root"
(
  source "$work/ws/env"
  [ "$ZELTMP" = "$work/ws/tmp/" ] || fail "workstation ZELTMP: $ZELTMP"
  LC_ALL=C sed -i 's/^Data=.*/Data=20261208\r/; s/^Sortida=.*/Sortida=TXT:out.txt\r/' "${ZELTMP}NuvaTerm.ini"
  cd "$ZELROOT" && telvoran-print 30/11/2026 1 2 1 4 1 >/dev/null
) || fail "print run from the workstation"
cmp "$work/ws/tmp/zizavezu.tmp" "$inst/tmp/zizavezu.tmp" || fail "the workstation's print file differs"
echo "install: all checks passed"
