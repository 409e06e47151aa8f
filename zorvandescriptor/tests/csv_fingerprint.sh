#!/usr/bin/env bash
# The exact bytes of `zhost analyse` for every descriptor, one SHA-256 a line, so that a change
# that must keep the values of today's frames can be checked against a recording made before it:
#
#   zorvandescriptor/tests/csv_fingerprint.sh build/host/zhost /tmp/sounds > before.txt
#   ... change, rebuild ...
#   zorvandescriptor/tests/csv_fingerprint.sh build/host/zhost /tmp/sounds | diff before.txt -
#
# The sounds are made in the given folder on the first run (with sox, which the build does not
# need) and kept there, so that both runs read the same files; the built-in test sound and the
# package's vowel are analysed too. Extra arguments go to every run (e.g. @WindowSize 2048).
set -euo pipefail
zhost=${1:?usage: csv_fingerprint.sh <zhost> <sound folder> [@attribute values ...]}
dir=${2:?usage: csv_fingerprint.sh <zhost> <sound folder> [@attribute values ...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
make_sound() {  # name, then sox arguments
  local f="$dir/$1"
  shift
  [ -f "$f" ] || sox -n -b 24 "$f" "$@"
}
make_sound tones44100.wav rate 44100 synth 3 sine 220:1760 sine 330 remix 1,2 gain -6
make_sound noise22050.wav rate 22050 synth 2 pinknoise synth 2 sine amod 3 gain -10
make_sound chirp48000.wav rate 48000 synth 2.5 square 100:3000 gain -12

sounds=("" "$here/../../host/examples/vowel.wav" "$dir/tones44100.wav" "$dir/noise22050.wav"
        "$dir/chirp48000.wav")
mapfile -t names < <("$zhost" analyse --list | awk '{sub(/:$/, "", $1); print $1}')
[ "${#names[@]}" -eq 48 ] || { echo "expected 48 descriptors, got ${#names[@]}" >&2; exit 1; }
for s in "${sounds[@]}"; do
  for d in "${names[@]}"; do
    if [ -n "$s" ]; then
      sum=$("$zhost" analyse "$s" @descriptors "$d" "$@" | sha256sum | cut -c1-64)
    else
      sum=$("$zhost" analyse @descriptors "$d" "$@" | sha256sum | cut -c1-64)
    fi
    echo "$(basename "${s:-builtin}") $d $sum"
  done
done
