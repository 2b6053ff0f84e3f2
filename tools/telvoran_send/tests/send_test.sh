#!/usr/bin/env bash
# End-to-end checks of telvoran-send against a throwaway SMTP server
# (smtp_server.py: STARTTLS with a certificate made here, a login, a
# maildir), on a folder made here as the print program's DIR: device makes
# one (a PDF per statement and the register resum.reg):
#   send_test.sh SOURCE_DIR BUILD_DIR
#
#   case  what
#   a     one message per owner, only that owner (and the office's blind
#         copy, never in the headers); subjects, names and balances right in
#         the four languages; the attachment is the folder's PDF
#   b     a refused recipient: the others go, the journal says which, status 1
#   c     the server going down halfway: a second run sends exactly the rest,
#         a third one nothing
#   d     a server without STARTTLS: nothing sent, a clear message, status 1
#   e     a wrong password: a clear message, status 1
#   f     a contacts file with bad lines (Windows-1252, "," separator,
#         quotes, a header): the lines named, the rest sent; --check sends
#         nothing
#   g     a started message without an outcome: not sent again, said so;
#         sent with --resend
#   i     interrupted with Ctrl-C (a rate limit set): stops between two
#         messages, the rest goes in the next run
#   p     the batch printer on the demo with --device CORREU: prints and
#         sends in one run; printing and sending again sends nothing
set -euo pipefail
src="$1"
build="$2"
py=/usr/bin/python3
"$py" -c 'import aiosmtpd' 2>/dev/null || { echo "SKIP: no aiosmtpd"; exit 77; }
work="$(mktemp -d /tmp/telvoran-send-XXXXXX)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
trap 'stop_server; rm -rf "$work"' EXIT
bin="$build/tools/telvoran_send/telvoran-send"
fail() { echo "FAIL: $*"; exit 1; }
cp "$src/tools/telvoran_send/tests/smtp_server.py" "$work/"
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1

# The installation: the locale file and a Nuva.ini; the password in a
# netrc file.
mkdir -p root/LOCALE root/CORREU
cp "$src/sample/LOCALE/TELVORAN.LNG" root/LOCALE/
export ZELROOT="$work/root/" ZELTMP="$work/" NETRC="$work/netrc"
printf 'machine 127.0.0.1 login oficina password secret\n' >netrc
write_ini() {  # PORT [BCC]
  printf '[Administrador]\r\nNom=FINQUES PUIGDOM\xd4NECH\r\nAdreca1=C. de Sant Pere, 18\r\nAdreca2=08201 Sabadell\r\n[Correu]\r\nServidor=smtp://127.0.0.1:%s\r\nUsuari=oficina\r\nRemitent=oficina@finques.example\r\nCopiaOculta=%s\r\nCertificats=%s\r\n' \
    "$1" "${2:-}" "$work/cert.pem" >root/Nuva.ini
}
start_server() {  # MAILDIR [server options]
  rm -f port
  "$py" smtp_server.py "$work" "$@" >server.log 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do [ -f port ] && break; sleep 0.1; done
  [ -f port ] || fail "the server did not start: $(cat server.log)"
  port="$(cat port)"
}

# The folder: community 3 printed once per owner (owner 5 has no address),
# community 7 twice for the community (the second copy is the same
# statement again).
"$py" - <<'PY'
import os
os.makedirs("folder", exist_ok=True)
C3 = ("3", "COMUNITAT ÀVILA-PUIGDOMÈNECH", "20260101", "20261231")
C7 = ("7", "COMUNITAT SANT PERE", "", "20261231")
rows = [(C3, "1", "ANNA GÜELL I PONÇ", 123456), (C3, "2", "BERTA NÚÑEZ", -98765),
        (C3, "3", "XOÁN CASTRO", 500), (C3, "4", "DOLORS PÈIRE", 100000000),
        (C3, "5", "ENRIC SENSE ADREÇA", 700), (C7, "", "", 5000), (C7, "", "", 5000)]
lines, page, copy7 = ["TELVORAN-REGISTRE\t1"], 1, 0
for (code, name, frm, to), flat, owner, balance in rows:
    copy = 1
    if not flat:
        copy7 += 1; copy = copy7
    f = "%04d" % int(code) + ("-%04d" % int(flat) if flat else ("_%02d" % copy if copy > 1 else "")) + ".pdf"
    fields = ["S", code, name, flat, owner, "ESC A %s" % flat if flat else "", str(copy), str(page), "2",
              frm, to, "0", "1000", "100", "2000", str(balance), "C" if balance > 0 else "A", f]
    lines.append("\t".join(fields)); page += 2
    open("folder/" + f, "wb").write(b"%PDF-1.4\n%" + os.urandom(2000) + b"\n%%EOF\n")
lines.append("FI\t1234\t%d\t%d" % (page - 1, len(rows)))
open("folder/resum.reg", "wb").write(("\r\n".join(lines) + "\r\n").encode("cp850"))
PY
utf8_contacts() {
  printf '\xef\xbb\xbfComunitat;Pis;Adre\xc3\xa7a;Idioma\r\n3;1;anna@example.org;ca\r\n3;2;"berta@example.org, berta.n@example.org";es\r\n0003;0003;xoan@example.org;GLG\r\n3;4;dolors@example.org;oc\r\n7;1;eva@example.org\r\n7;2;fina@example.org;es\r\n' >root/CORREU/Adreces.csv
}

# Every message in the maildir checked against the folder: its recipients,
# headers, subject, names, balance and attachment. Prints one line per
# message ("file recipients") and the count last.
check() {  # MAILDIR [BCC]
  "$py" - "$@" <<'PY'
import email, glob, sys
from email import policy
maildir, bcc = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "")
lang = {"anna@example.org": "ca", "berta@example.org": "es", "xoan@example.org": "gl",
        "dolors@example.org": "oc", "eva@example.org": "ca", "fina@example.org": "es"}
words = {"ca": ("Liquidació", "del %s al %s", "fins al %s", "RÒSSEC ACTUAL A FAVOR ", "DE LA COMUNITAT", "DE L'ADMINISTRADOR"),
         "es": ("Liquidación", "del %s al %s", "hasta el %s", "SALDO ACTUAL A FAVOR ", "DE LA COMUNIDAD", "DEL ADMINISTRADOR"),
         "gl": ("Liquidación", "do %s ao %s", "ata o %s", "REMANENTE ACTUAL A FAVOR ", "DA COMUNIDADE", "DO ADMINISTRADOR"),
         "oc": ("Liquidacion", "deth %s ath %s", "enquia eth %s", "ROSSEC ACTUAU A FAVOR ", "DERA COMUNITAT", "DETH ADMINISTRADOR")}
reg = {}
for line in open("folder/resum.reg", encoding="cp850", newline="").read().split("\r\n"):
    f = line.split("\t")
    if f[0] == "S": reg[f[17]] = f
date = lambda d: "%s/%s/%s" % (d[6:], d[4:6], d[:4])
def amount(c):
    w = "{:,}".format(abs(c) // 100).replace(",", ".")
    return ("-" if c < 0 else "") + w + ",%02d" % (abs(c) % 100)
out = []
for path in sorted(glob.glob(maildir + "/new/*")):
    m = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
    att = [p for p in m.iter_attachments()]
    assert len(att) == 1 and att[0].get_content_type() == "application/pdf", path
    fn = att[0].get_filename(); e = reg[fn]
    assert att[0].get_content() == open("folder/" + fn, "rb").read(), fn
    to = [a.addr_spec for a in m["To"].addresses]
    rcpt = [r.strip() for r in m["X-RcptTo"].split(",")]
    assert sorted(rcpt) == sorted(to + ([bcc] if bcc else [])), (fn, to, rcpt)
    assert m["Bcc"] is None and (not bcc or bcc not in str(m).split("\n\n")[0].replace(m["X-RcptTo"], "")), fn
    assert all(a.display_name == e[4] for a in m["To"].addresses), (fn, m["To"].addresses)
    assert m["From"].addresses[0].display_name == "FINQUES PUIGDOMÈNECH", m["From"]
    l = lang.get(to[0], "ca"); w = words[l]
    period = w[1] % (date(e[9]), date(e[10])) if e[9] else w[2] % date(e[10])
    assert str(m["Subject"]) == "%s %s - %s" % (w[0], e[2], period), (str(m["Subject"]), l)
    assert m["Message-ID"].endswith("@finques.example>") and m["Date"], fn
    body = m.get_body(("plain",)).get_content()
    side = w[4] if e[16] == "C" else w[5]
    assert (w[3] + side + ": " + amount(int(e[15]))) in body, (body, e[15])
    assert "08201 Sabadell" in body and e[2] in body, body
    out.append("%s %s" % (fn, ",".join(to)))
print("\n".join(out)); print(len(out))
PY
}
count() { ls "$1/new" 2>/dev/null | wc -l; }

# (a) A normal run, with the office's blind copy.
utf8_contacts
start_server mail_a
write_ini "$port" office@finques.example
"$bin" folder >out_a.txt 2>&1 || fail "(a) normal run: $(cat out_a.txt)"
check mail_a office@finques.example >check_a.txt || fail "(a) messages: $(cat check_a.txt)"
[ "$(tail -1 check_a.txt)" = 6 ] || fail "(a) expected 6 messages: $(cat check_a.txt)"
grep -qx "0003-0002.pdf berta@example.org,berta.n@example.org" check_a.txt || fail "(a) two addresses of one owner"
grep -qx "0007.pdf eva@example.org" check_a.txt && grep -qx "0007.pdf fina@example.org" check_a.txt ||
  fail "(a) the community's copy to each of its owners"
grep -q "0007_02.pdf" check_a.txt && fail "(a) a second copy was sent"
grep -q "0003-0005 ENRIC SENSE ADRE" out_a.txt || fail "(a) the owner without an address: $(cat out_a.txt)"
[ "$(grep -c $'\tACCEPTAT\t' folder/enviaments.txt)" = 6 ] || fail "(a) journal"
[ "$(grep -c $'\tPENDENT\t' folder/enviaments.txt)" = 6 ] || fail "(a) journal started lines"
# Nothing left to send: a second run sends nothing and succeeds.
"$bin" folder >out_a2.txt 2>&1 || fail "(a) run again: $(cat out_a2.txt)"
[ "$(count mail_a)" = 6 ] || fail "(a) a second run sent again"
grep -q "ja enviats abans: 6" out_a2.txt || fail "(a) summary of the second run: $(cat out_a2.txt)"
stop_server

fresh() { rm -f folder/enviaments.txt folder/enviaments.lck; }

# (b) A refused recipient.
fresh
sed -i 's/dolors@example.org/refuse.dolors@example.org/' root/CORREU/Adreces.csv
start_server mail_b
write_ini "$port"
set +e; "$bin" folder >out_b.txt 2>&1; rc=$?; set -e
[ $rc = 1 ] || fail "(b) a refused recipient gave $rc"
[ "$(count mail_b)" = 5 ] || fail "(b) the others were not all sent: $(cat out_b.txt)"
grep -q $'\tREFUSAT\t.*refuse.dolors@example.org\t0003-0004.pdf\t.*550' folder/enviaments.txt ||
  fail "(b) journal: $(cat folder/enviaments.txt)"
grep -q "0003-0004.pdf a refuse.dolors@example.org: el servidor l'ha refusat: 550" out_b.txt ||
  fail "(b) message: $(cat out_b.txt)"
stop_server

# (c) The server goes down after 2 messages; then it is back.
fresh
utf8_contacts
start_server mail_c --stop-after 2
write_ini "$port"
set +e; "$bin" folder >out_c.txt 2>&1; rc=$?; set -e
[ $rc = 1 ] || fail "(c) a server gone gave $rc"
[ "$(count mail_c)" = 2 ] || fail "(c) first run sent $(count mail_c)"
grep -q "sense enviar: 4 missatges" out_c.txt || fail "(c) summary: $(cat out_c.txt)"
wait "$server_pid" 2>/dev/null || true; server_pid=""
start_server mail_c
write_ini "$port"
"$bin" folder >out_c2.txt 2>&1 || fail "(c) second run: $(cat out_c2.txt)"
check mail_c >check_c.txt || fail "(c) messages: $(cat check_c.txt)"
[ "$(tail -1 check_c.txt)" = 6 ] || fail "(c) expected 6 in all: $(cat check_c.txt)"
[ "$(head -n -1 check_c.txt | sort | uniq -d)" = "" ] || fail "(c) sent twice: $(cat check_c.txt)"
"$bin" folder >out_c3.txt 2>&1 || fail "(c) third run: $(cat out_c3.txt)"
[ "$(count mail_c)" = 6 ] || fail "(c) the third run sent something"
stop_server

# (d) No STARTTLS: nothing goes in clear.
fresh
start_server mail_d --no-starttls
write_ini "$port"
set +e; "$bin" folder >out_d.txt 2>&1; rc=$?; set -e
[ $rc = 1 ] || fail "(d) no STARTTLS gave $rc"
[ "$(count mail_d)" = 0 ] || fail "(d) something was sent"
grep -q "no ofereix connexi.* xifrada (STARTTLS)" out_d.txt || fail "(d) message: $(cat out_d.txt)"
stop_server

# (e) A wrong password.
fresh
start_server mail_e
write_ini "$port"
printf 'machine 127.0.0.1 login oficina password wrong\n' >netrc
set +e; "$bin" folder >out_e.txt 2>&1; rc=$?; set -e
printf 'machine 127.0.0.1 login oficina password secret\n' >netrc
[ $rc = 1 ] || fail "(e) a wrong password gave $rc"
[ "$(count mail_e)" = 0 ] || fail "(e) something was sent"
grep -q "no accepta l'usuari o la contrasenya" out_e.txt || fail "(e) message: $(cat out_e.txt)"
stop_server

# (f) A contacts file from a spreadsheet in Windows-1252 with "," between
# fields, quotes, a header row and bad lines.
fresh
printf 'Comunitat,Pis,Adre\xe7a,Idioma\r\n3,1,"anna@example.org",ca\r\n3,2,berta@example.org;es\r\n3,2,"Berta ""N"" <berta@example.org>",es\r\n3,9,nou@example.org,ca\r\n3,3,xoan@example.org,gl\r\n3,4,dolors@@example.org,oc\r\nPla\xe7a,1,a@example.org\r\n3,4,"dolors@example.org",oc\r\n7,1,"eva@example.org",,\r\n7,2,fina@example.org,es\r\n' >root/CORREU/Adreces.csv
start_server mail_f
write_ini "$port"
"$bin" --check folder >out_f0.txt 2>&1 || fail "(f) --check: $(cat out_f0.txt)"
[ "$(count mail_f)" = 0 ] || fail "(f) --check sent something"
[ ! -e folder/enviaments.txt ] || fail "(f) --check wrote the journal"
grep -q "per enviar: 5 missatges" out_f0.txt || fail "(f) --check plan: $(cat out_f0.txt)"
"$bin" folder >out_f.txt 2>&1 || fail "(f) run: $(cat out_f.txt)"
for l in 3 4 5 7 8; do
  grep -q "fitxer d'adreces, l.nia $l:" out_f.txt || fail "(f) line $l not named: $(cat out_f.txt)"
done
[ "$(grep -c "fitxer d'adreces" out_f.txt)" = 5 ] || fail "(f) other lines named: $(cat out_f.txt)"
grep -q "l.nia 5: el pis no .s de cap propietari" out_f.txt || fail "(f) the unknown flat"
grep -q "l.nia 8: el codi de comunitat no .s un nombre (Plaça)" out_f.txt ||
  fail "(f) a Windows-1252 value: $(cat out_f.txt)"
check mail_f >check_f.txt || fail "(f) messages: $(cat check_f.txt)"
[ "$(tail -1 check_f.txt)" = 5 ] || fail "(f) expected 5 messages: $(cat check_f.txt)"
stop_server

# (g) A message started and never answered: left alone, then --resend.
fresh
utf8_contacts
start_server mail_g
write_ini "$port"
"$bin" folder >/dev/null 2>&1 || fail "(g) first run"
grep -v $'\tACCEPTAT\t.*\t0003-0003.pdf\t' folder/enviaments.txt >journal && cat journal >folder/enviaments.txt
set +e; "$bin" folder >out_g.txt 2>&1; rc=$?; set -e
[ $rc = 1 ] || fail "(g) an unknown outcome gave $rc"
[ "$(count mail_g)" = 6 ] || fail "(g) the unknown one was sent again"
grep -q "0003-0003.pdf a xoan@example.org: l'enviament es va comen.ar i no se'n sap el resultat" out_g.txt &&
  grep -q "resultat desconegut: 1" out_g.txt || fail "(g) summary: $(cat out_g.txt)"
"$bin" --resend folder >out_g2.txt 2>&1 || fail "(g) --resend: $(cat out_g2.txt)"
[ "$(count mail_g)" = 7 ] || fail "(g) --resend sent $(count mail_g)"
"$bin" folder >/dev/null 2>&1 || fail "(g) after --resend"
[ "$(count mail_g)" = 7 ] || fail "(g) sent again after --resend"
stop_server

# Interrupted (Ctrl-C) while it waits out the rate limit: it stops before
# the next message, every message it began has its outcome, and a new run
# sends the rest.
fresh
start_server mail_i
write_ini "$port"
printf 'PerMinut=60\r\n' >>root/Nuva.ini
"$bin" folder >out_i.txt 2>&1 &
send_pid=$!
for _ in $(seq 100); do [ "$(count mail_i)" -ge 1 ] && break; sleep 0.1; done
kill -INT $send_pid
set +e; wait $send_pid; rc=$?; set -e
[ $rc = 1 ] || fail "(i) an interrupted run gave $rc"
grep -q "enviament aturat" out_i.txt || fail "(i) message: $(cat out_i.txt)"
[ "$(count mail_i)" -lt 6 ] || fail "(i) nothing was left to interrupt"
[ "$(grep -c $'\tPENDENT\t' folder/enviaments.txt)" = "$(grep -c $'\tACCEPTAT\t' folder/enviaments.txt)" ] ||
  fail "(i) a message without its outcome: $(cat folder/enviaments.txt)"
sed -i '/^PerMinut/d' root/Nuva.ini
"$bin" folder >/dev/null 2>&1 || fail "(i) the rest"
[ "$(count mail_i)" = 6 ] || fail "(i) the rest sent $(count mail_i)"
stop_server

# A journal planted as a link is never written through.
fresh
ln -s "$work/elsewhere" folder/enviaments.txt
start_server mail_h
write_ini "$port"
set +e; "$bin" folder >out_h.txt 2>&1; rc=$?; set -e
[ $rc = 1 ] && [ ! -e elsewhere ] && [ "$(count mail_h)" = 0 ] || fail "journal through a link: $(cat out_h.txt)"
rm folder/enviaments.txt
stop_server

# (p) The whole road on the demo installation: the batch printer with
# --device CORREU: prints one PDF per owner's copy and sends each to its
# owner in the same run; printing and sending again sends nothing.
"$src/scripts/demo-prepare" "$work/demo" "$build" >/dev/null
source "$work/demo/env"
{
  export NETRC="$work/netrc"
  print="$build/tools/telvoran_print/telvoran-print"
  "$print" 31/12/2026 1 0 999 999 0 --device DIR:correu >/dev/null || fail "(p) DIR: run"
  mkdir -p "${ZELROOT}CORREU"
  # An address for every owner but the first: that one goes on paper.
  "$py" - "${ZELTMP}correu/resum.reg" >"${ZELROOT}CORREU/Adreces.csv" <<'PY'
import sys
rows = [l.split("\t") for l in open(sys.argv[1], encoding="cp850").read().splitlines() if l.startswith("S\t")]
for f in rows[1:]:
    print("%s;%s;o%s.%s@example.org" % (f[1], f[3], f[1], f[3]))
PY
  owners="$(grep -c $'^S\t' "${ZELTMP}correu/resum.reg")"
  start_server "$work/mail_p"
  printf '[Correu]\r\nServidor=smtp://127.0.0.1:%s\r\nUsuari=oficina\r\nRemitent=oficina@finques.example\r\nCertificats=%s\r\n' \
    "$port" "$work/cert.pem" >>"${ZELROOT}Nuva.ini"
  "$print" 31/12/2026 1 0 999 999 0 --device CORREU:correu >"$work/out_p.txt" 2>&1 ||
    fail "(p) CORREU: run: $(cat "$work/out_p.txt")"
  [ "$(count "$work/mail_p")" = $((owners - 1)) ] || fail "(p) sent $(count "$work/mail_p") of $((owners - 1))"
  grep -q "sense adre.a de correu: " "$work/out_p.txt" || fail "(p) the owner on paper: $(cat "$work/out_p.txt")"
  "$py" - "$work/mail_p" "${ZELTMP}correu/" <<'PY' || fail "(p) messages"
import email, glob, sys
from email import policy
maildir, folder = sys.argv[1], sys.argv[2]
for path in glob.glob(maildir + "/new/*"):
    m = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
    (att,) = list(m.iter_attachments())
    name = att.get_filename()
    assert att.get_content() == open(folder + name, "rb").read(), name
    community, flat = name[:-4].split("-")
    rcpt = "o%d.%d@example.org" % (int(community), int(flat))
    assert m["X-RcptTo"] == rcpt and [a.addr_spec for a in m["To"].addresses] == [rcpt], (name, m["X-RcptTo"])
PY
  "$print" 31/12/2026 1 0 999 999 0 --device CORREU:correu >"$work/out_p2.txt" 2>&1 ||
    fail "(p) second CORREU: run: $(cat "$work/out_p2.txt")"
  "$bin" "${ZELTMP}correu" >"$work/out_p3.txt" 2>&1 || fail "(p) telvoran-send after: $(cat "$work/out_p3.txt")"
  [ "$(count "$work/mail_p")" = $((owners - 1)) ] || fail "(p) sent again: $(count "$work/mail_p")"
  stop_server
}

"$bin" --version | grep -q "^telvoran-send " || fail "--version"
"$bin" --help | grep -q "telvoran-send \[--check\]" || fail "--help"
set +e; "$bin" >/dev/null 2>&1; rc=$?; set -e
[ $rc = 2 ] || fail "no folder gave $rc"
echo "telvoran-send: all checks passed"
