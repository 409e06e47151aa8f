#!/bin/sh
# The bytes of a table of successful `zorvanf0` runs, to compare one build's with another's:
#   sh f0/tests/tool_outputs.sh build/f0/zorvanf0 > mine.sha
# prints one SHA-256 a file (results, standard output and error, debug files, exit status);
# tool_outputs.sha holds those of the tool before its read, write and range checks were added.
# Needs python3 for its spectra; run by hand.
set -e
Z=$(realpath "$1")
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
cd "$D"
# Raw float32 magnitude spectra of 1025 bins (FFT of 2048 points at 44100 Hz): harmonic
# series through a Hann window's main lobe over a small noise floor, a gliding f0, two
# silent frames; cut.fft ends with half a spectrum.
python3 - <<'PY'
import math, random, struct
random.seed(7)
N, BINS, SR = 2048, 1025, 44100.0
def frame(f0):
    a = [1e-5 * random.random() for _ in range(BINS)]
    if f0 <= 0:
        return [0.0] * BINS
    h = 1
    while f0 * h < 10000:
        c = f0 * h * N / SR
        for k in range(max(0, int(c) - 3), min(BINS, int(c) + 5)):
            d = abs(k - c)
            if d < 2:
                a[k] += (1.0 / h) * 0.5 * (1 + math.cos(math.pi * d / 2))
        h += 1
    return a
f0s = [60 * 2 ** (j / 24.0) for j in range(20)] + [0, 0] + [220, 330.5, 441, 97.3]
with open("p.fft", "wb") as f:
    for v in f0s:
        f.write(struct.pack("<%df" % BINS, *frame(v)))
with open("cut.fft", "wb") as f:
    for v in f0s[:5]:
        f.write(struct.pack("<%df" % BINS, *frame(v)))
    f.write(struct.pack("<512f", *frame(150)[:512]))
PY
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
