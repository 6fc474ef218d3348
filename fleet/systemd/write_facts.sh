#!/bin/sh
# avx-report.service's command: avx_explain's facts in each format, for
# the agents whose folders exist, every file written on its own.
#   write-facts AVX_EXPLAIN FORMAT FILE [FORMAT FILE]...
# Each FILE whose folder exists is written with AVX_EXPLAIN --format FORMAT
# --output FILE, whatever the others' writes did; one that fails gets a
# line on standard error (the journal) naming it and what avx_explain's
# status means (its manual's EXIT STATUS). Status 0 when every write that
# was attempted succeeded, 1 when one failed, 2 for a bad command line.
if [ $# -lt 3 ] || [ $(($# % 2)) -ne 1 ]; then
  echo "usage: write-facts AVX_EXPLAIN FORMAT FILE [FORMAT FILE]..." >&2
  exit 2
fi
explain=$1
shift
failed=0
while [ $# -gt 0 ]; do
  format=$1 file=$2
  shift 2
  [ -d "$(dirname "$file")" ] || continue
  "$explain" --format "$format" --output "$file"
  status=$?
  [ $status -eq 0 ] && continue
  case $status in
    2) meaning="a bad option" ;;
    3) meaning="the output could not be written" ;;
    4) meaning="memory ran out" ;;
    126) meaning="it could not be executed" ;;
    127) meaning="it was not found" ;;
    *)
      if [ $status -gt 128 ]; then
        meaning="it was ended by signal SIG$(kill -l $status)"
      else
        meaning="a status it has no meaning for here"
      fi
      ;;
  esac
  echo "avx-report: $file not written: $explain exited with status $status, $meaning" >&2
  failed=1
done
exit $failed
