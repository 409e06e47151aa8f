#!/bin/sh
# The exact bytes of `zhost analyse`, one SHA-256 a table, to compare one build's with another's
# (or with the record beside this script, made before the last change that kept every table):
#   sh zorvandescriptor/analyse/tests/output_bytes.sh build/host/zhost | diff output_bytes.sha -
# First a set of tables through every option (passages, channels, creation arguments, attribute
# lists, -o, --list), then every descriptor alone on five sounds (the built-in test sound, the
# package's vowel, a two-tone sweep at 44100 Hz, modulated pink noise at 22050 Hz, a square
# chirp at 48000 Hz). Needs sox (scripts/setup installs it) for its sounds, made in a temporary
# folder in repeatable mode. CTest runs it against the record (zorvandescriptor_analyse_output_bytes,
# label zorvandescriptor); the script ends non-zero when a run of zhost fails.
set -e
Z=$(realpath "$1")
V=$(realpath "$(dirname "$0")/../../../host/examples/vowel.wav")
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
cd "$D"
sox -R -D -n -r 44100 -c 2 -b 16 st.wav synth 3 sine 220 sine 660 2>/dev/null
sox -R -D -n -r 48000 -c 1 -b 24 m48.aiff synth 2 sine 300:3000 2>/dev/null
sox -R -n -b 24 tones44100.wav rate 44100 synth 3 sine 220:1760 sine 330 remix 1,2 gain -6
sox -R -n -b 24 noise22050.wav rate 22050 synth 2 pinknoise synth 2 sine amod 3 gain -10
sox -R -n -b 24 chirp48000.wav rate 48000 synth 2.5 square 100:3000 gain -12
ALL=$("$Z" analyse --list | cut -d: -f1 | tr '\n' ' ')
"$Z" analyse > 01_testsound.csv 2>/dev/null
"$Z" analyse "$V" > 02_vowel.csv
"$Z" analyse "$V" @descriptors $ALL > 03_vowel_all.csv
"$Z" analyse st.wav --start 123.4 --duration 1500 --channel 2 @descriptors $ALL > 04_st_passage.csv
"$Z" analyse st.wav 2048 512 @descriptors MFCC Chroma SpectralCentroid > 05_st_creation.csv
"$Z" analyse m48.aiff @WindowSize 4096 @HopSize 333 @ResampleTo 16000 @descriptors $ALL \
  > 06_m48_attrs.csv
"$Z" analyse m48.aiff --start 77.7 @ReducedBands 100 200 300 900 @ChromaRange 100 3000 \
  @descriptors Chroma MFCC FundamentalFrequency > 07_m48_lists.csv
"$Z" analyse "$V" -o 08_vowel_o.csv @descriptors Loudness Sharpness
"$Z" analyse --list > 09_list.txt
sha256sum 0*
for s in builtin "$V" tones44100.wav noise22050.wav chirp48000.wav; do
  for d in $ALL; do
    # Through a file, so that a run that fails (or a sanitizer's report at exit) stops the script.
    if [ "$s" = builtin ]; then
      "$Z" analyse @descriptors "$d" > one.csv 2>/dev/null
    else
      "$Z" analyse "$s" @descriptors "$d" > one.csv
    fi
    sum=$(sha256sum < one.csv | cut -c1-64)
    echo "$sum  $(basename "$s") $d"
  done
done
