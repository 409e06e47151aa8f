#!/bin/sh
# The `zhost analyse` tables of a set of whole sound files, written by libsndfile (every container
# and encoding it writes, at 1, 2 and 6 channels) and by sox (its containers with 9 encodings), each
# to a file and through a pipe. Prints one line a file: its name, the command's exit status and the
# SHA-256 of its table, to compare one build's with another's:
#   sh host/tests/tools/sound_files.sh build/host/zhost build/host/tests/zt_write_sound > mine.txt
# sound_files.txt beside this script holds the record of the reader before it judged files from
# libsndfile's parse; today's tables are the same bytes but where that reader was wrong: sox's
# W64, MAT5 and PVF pipes (their repeated header was read as sound) are refused, and sox's VOC
# files, its CAF pipes and its 6-channel AIFF and AIFC pipes of 24 bits and more (once refused)
# are read, each giving the table of the file that sox writes normally. Needs sox; run by hand.
set -e
Z=$(realpath "$1")
W=$(realpath "$2")
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
cd "$D"
frames=22050
for ch in 1 2 6; do
  "$W" --list $ch | while read -r major sub ext name; do
    n=sf_${major}_${sub}_${ch}
    "$W" $major $sub $ch 44100 $frames $n.file.$ext 2>/dev/null || rm -f $n.file.$ext
    "$W" $major $sub $ch 44100 $frames - 2>/dev/null | cat > $n.pipe.$ext || true
    [ -s $n.pipe.$ext ] || rm -f $n.pipe.$ext
  done
done
for t in wav aiff aifc au caf w64 flac voc sph sf avr 8svx mat4 mat5 pvf paf xi htk sds prc ogg; do
  for e in "-b 8 -e signed" "-b 8 -e unsigned" "-b 16 -e signed" "-b 24 -e signed" \
           "-b 32 -e signed" "-b 32 -e float" "-b 64 -e float" "-e u-law" "-e a-law"; do
    for ch in 1 2 6; do
      n=sox_${t}_$(echo "$e" | tr -d ' -')_$ch
      case $t in ogg|flac) [ "$e" = "-b 16 -e signed" ] || continue ;; esac
      sox -D -n -r 44100 -c $ch $e -t $t $n.file.$t synth 0.5 sine 220 2>/dev/null || rm -f $n.file.$t
      sox -D -n -r 44100 -c $ch $e -t $t - synth 0.5 sine 220 2>/dev/null | cat > $n.pipe.$t || true
      [ -s $n.pipe.$t ] || rm -f $n.pipe.$t
    done
  done
done
export Z
ls | xargs -P 4 -n 1 sh -c 'rc=0; "$Z" analyse "$0" > "$0.csv" 2>/dev/null || rc=$?
  echo "$0 $rc $(sha256sum < "$0.csv" | cut -c1-64)"' | sort
