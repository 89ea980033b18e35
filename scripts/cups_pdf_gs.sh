#!/bin/sh
# Ghostscript as the test PDF queue calls it (its last argument is the PostScript spool file).
# CUPS turns the PDF of a print job into PostScript with pdftocairo, which gives every subset of
# a font the same /FontName; ghostscript then takes one subset for all of them and letters of
# the others vanish from the text. Each subset gets a name of its own before ghostscript runs.
for spool; do :; done
/usr/bin/awk '/^\/FontName \/[^ ]+ def/ { n++; sub(/ def$/, "_kv" n " def") } { print }' "$spool" >"$spool.kv" &&
  mv "$spool.kv" "$spool"
exec /usr/bin/gs "$@"
