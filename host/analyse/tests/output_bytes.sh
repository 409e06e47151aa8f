#!/bin/sh
# The bytes of a set of `zhost analyse` tables, to compare one build's with another's:
#   sh host/analyse/tests/output_bytes.sh build/host/zhost > mine.sha
# prints one SHA-256 a table; output_bytes.sha holds those of the code before the command
# moved into host/analyse, but for 07, which has since gained the frame that its rate conversion
# used to lose (the other rows unchanged). Needs sox (not part of the build) for its sounds; run by
# hand.
set -e
Z=$(realpath "$1")
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
V=$(dirname "$0")/../../examples/vowel.wav
V=$(realpath "$V")
cd "$D"
sox -D -n -r 44100 -c 2 -b 16 st.wav synth 3 sine 220 sine 660 2>/dev/null
sox -D -n -r 48000 -c 1 -b 24 m48.aiff synth 2 sine 300:3000 2>/dev/null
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
