# A CUPS PDF queue for the print test, sourced by scripts/test.sh.
#
# kv_start_print_queue starts the CUPS daemon when none runs, adds the queue KorvantTestPDF
# (printer-driver-cups-pdf, writing into a fresh folder) and exports KV_PRINT_QUEUE and
# KV_PRINT_OUTPUT for the test; at exit it removes the queue and stops the daemon it started.
# Where no daemon can be started the print test is skipped, except under CI, where this fails.

kv_print_queue=KorvantTestPDF
kv_cups_pdf_conf=/etc/cups/cups-pdf-korvanttest.conf
kv_cupsd_pid=
kv_print_dir=

kv_stop_print_queue() {
  if [[ -n "$kv_print_dir" ]]; then
    lpadmin -x "$kv_print_queue" 2>/dev/null || true
    rm -f "$kv_cups_pdf_conf"
    rm -rf "$kv_print_dir"
  fi
  if [[ -n "$kv_cupsd_pid" ]]; then
    kill "$kv_cupsd_pid" 2>/dev/null || true
    wait "$kv_cupsd_pid" 2>/dev/null || true
  fi
}

# lpstat speaks the user's language: its answer is read in the C locale.
kv_cups_running() { LC_ALL=C lpstat -r 2>/dev/null | grep -q 'is running'; }

kv_print_queue_failed() {
  echo "print test: $1" >&2
  if [[ -n "${CI:-}" ]]; then return 1; fi
  echo "print test: the CUPS print test will be skipped" >&2
  return 0
}

kv_start_print_queue() {
  trap kv_stop_print_queue EXIT
  if ! kv_cups_running; then
    command -v cupsd >/dev/null || { kv_print_queue_failed "no cupsd"; return; }
    cupsd -f >/dev/null 2>&1 &
    kv_cupsd_pid=$!
    for _ in $(seq 50); do kv_cups_running && break; sleep 0.2; done
    kv_cups_running || { kv_print_queue_failed "the CUPS daemon did not start"; return; }
  fi
  kv_print_dir=$(mktemp -d "${TMPDIR:-/tmp}/korvant-print.XXXXXX")
  chmod 777 "$kv_print_dir"
  printf 'Out %s\nAnonDirName %s\nLabel 0\nGhostScript %s\n' "$kv_print_dir" "$kv_print_dir" \
    "$PWD/scripts/cups_pdf_gs.sh" >"$kv_cups_pdf_conf" || { kv_print_queue_failed "cannot write $kv_cups_pdf_conf"; return; }
  # pdftocairo keeps the text of the job's PDF readable through ghostscript; the other
  # renderers turn its fonts into pictures of letters.
  if ! lpadmin -p "$kv_print_queue" -E -v cups-pdf:/korvanttest -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
       -o pdftops-renderer-default=pdftocairo 2>/dev/null; then
    kv_print_queue_failed "cannot add the queue $kv_print_queue"
    return
  fi
  export KV_PRINT_QUEUE=$kv_print_queue KV_PRINT_OUTPUT=$kv_print_dir
}
