#!/bin/sh
# Runs Tesseract as asked and leaves a copy of its output in $LAYOUT_TSV_COPY, so ocr_lines can
# read the word table of the very run whose lines the program parsed.
tesseract "$@" >"$LAYOUT_TSV_COPY" || exit $?
cat "$LAYOUT_TSV_COPY"
