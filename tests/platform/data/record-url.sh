#!/bin/sh
# Stands in for the desktop's URL opener: writes its arguments, one a line, to $KIVO_URL_RECORD.
for a in "$@"; do printf '%s\n' "$a"; done > "$KIVO_URL_RECORD.tmp"
mv "$KIVO_URL_RECORD.tmp" "$KIVO_URL_RECORD"
