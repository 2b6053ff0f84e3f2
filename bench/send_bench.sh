#!/usr/bin/env bash
# telvoran-send end to end: a folder of N one-PDF statements (one per owner,
# 30 KB each, as a two-page statement weighs) sent to the local throwaway
# SMTP server of the tests (STARTTLS, login, a maildir), no rate limit.
# Prints the messages per second and the peak memory (/usr/bin/time -v).
#   bench/send_bench.sh [N]   (default 1,000)
#   BUILD=build/other bench/send_bench.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."
n="${1:-1000}"
build="$(realpath -m "${BUILD:-build/release}")"
src="$PWD"
py=/usr/bin/python3
work="$(mktemp -d /tmp/telvoran-send-bench-XXXXXX)"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$src/tools/telvoran_send/tests/smtp_server.py" .
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1
mkdir -p root/LOCALE root/CORREU folder
cp "$src/sample/LOCALE/TELVORAN.LNG" root/LOCALE/
printf 'machine 127.0.0.1 login oficina password secret\n' >netrc
"$py" - "$n" <<'PY'
import os, sys
n = int(sys.argv[1])
lines, contacts, page = ["TELVORAN-REGISTRE\t1"], [], 1
for i in range(n):
    comm, flat = 1 + i // 40, 1 + i % 40
    f = "%04d-%04d.pdf" % (comm, flat)
    lines.append("\t".join(["S", str(comm), "COMUNITAT %d" % comm, str(flat), "PROPIETARI %d" % i,
                            "PIS %d" % flat, "1", str(page), "2", "20260101", "20261231", "0",
                            "1000", "100", "2000", str(1000 + i), "C", f]))
    page += 2
    open("folder/" + f, "wb").write(b"%PDF-1.4\n" + os.urandom(30000))
    contacts.append("%d;%d;owner%d@example.org;ca" % (comm, flat, i))
lines.append("FI\t1\t%d\t%d" % (page - 1, n))
open("folder/resum.reg", "wb").write(("\r\n".join(lines) + "\r\n").encode("cp850"))
open("root/CORREU/Adreces.csv", "w").write("\r\n".join(contacts) + "\r\n")
PY
"$py" smtp_server.py "$work" "$work/maildir" >server.log 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -f port ] && break; sleep 0.1; done
printf '[Administrador]\r\nNom=FINQUES\r\n[Correu]\r\nServidor=smtp://127.0.0.1:%s\r\nUsuari=oficina\r\nRemitent=oficina@finques.example\r\nCertificats=%s\r\n' \
  "$(cat port)" "$work/cert.pem" >root/Nuva.ini
export ZELROOT="$work/root/" ZELTMP="$work/" NETRC="$work/netrc"
start=$(date +%s.%N)
/usr/bin/time -v "$build/tools/telvoran_send/telvoran-send" folder >out.txt 2>time.txt ||
  { tail -5 out.txt; exit 1; }
end=$(date +%s.%N)
sent=$(ls maildir/new | wc -l)
[ "$sent" = "$n" ] || { echo "sent $sent of $n"; exit 1; }
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
# The sender's own processor time: what is left of the wall time is the
# server's (and the network's) share.
cpu=$(awk -F': ' '/User time|System time/ {t += $2} END {print t}' time.txt)
"$py" -c "import sys; n, t = int(sys.argv[1]), float(sys.argv[3]) - float(sys.argv[2]); print('telvoran-send: %d messages in %.2f s: %.1f messages/s, peak memory %s KB, its own processor time %s s' % (n, t, n / t, sys.argv[4], sys.argv[5]))" \
  "$n" "$start" "$end" "$rss" "$cpu"
