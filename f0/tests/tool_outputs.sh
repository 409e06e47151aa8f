#!/bin/sh
# The bytes of a table of successful `zorvanf0` runs, to compare one build's with another's:
#   sh f0/tests/tool_outputs.sh build/f0/zorvanf0 > mine.sha
# prints one SHA-256 a file (results, standard output and error, debug files, exit status);
# tool_outputs.sha holds those of the tool before its read, write and range checks were added.
# Needs python3 for its spectra (tool_spectra.py); run by hand.
set -e
Z=$(realpath "$1")
SPECTRA=$(realpath "$(dirname "$0")/tool_spectra.py")
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
cd "$D"
# Spectra of 1025 bins: a gliding f0, two silent frames; cut.fft ends with half a spectrum.
python3 "$SPECTRA"
B="-fe44100 -t1025 -i512 -N2048 -fM1000"
run() {
  name=$1
  shift
  set +e
  "$Z" "$@" > "$name.out" 2> "$name.err"
  echo $? > "$name.rc"
  set -e
}
run 01_short $B -oip.fft -oo01_short.txt
run 02_stdout $B -oip.fft
run 03_long_p $B -oip.fft -oo03_long_p.txt -L -p
mv RESULTp.g 03_long_p.RESULTp.g
run 04_histo $B -oip.fft -oo04_histo.txt -H
run 05_debug $B -oip.fft -oo05_debug.txt -d -b20 -e21
mv FFT.g 05_debug.FFT.g
mv HISTO.g 05_debug.HISTO.g
run 06_vocoder $B -oip.fft -P -b3 -e7
run 07_settings $B -oip.fft -fm80 -fM600 -F5000 -sn40 -j1.5 -l0.3 -sh0.2 -U -fd-1 -L
run 08_stdin $B < p.fft
run 09_cut $B -oicut.fft -L
run 10_verbose $B -oip.fft -v -fvmx -fvMy -S -sp -sm5 -n9 -b0 -j0.5
run 11_subdiv $B -oip.fft -j8 -l0.05 -fm30 -fM2000
run 12_help -h
sha256sum 0* 1*
