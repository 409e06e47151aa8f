#!/usr/bin/env python3
# Raw float32 magnitude spectra of 1025 bins (FFT of 2048 points at 44100 Hz) for the by-hand
# zorvanf0 records: harmonic series through a Hann window's main lobe over a small noise
# floor. Run as a script it writes into the current folder the spectra of tool_outputs.sh:
# p.fft (a gliding f0, two silent frames) and cut.fft, which ends with half a spectrum.
import math
import random
import struct

N, BINS, SR = 2048, 1025, 44100.0


def frame(f0, noise):
    a = [1e-5 * noise.random() for _ in range(BINS)]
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


def pack(values):
    return struct.pack("<%df" % len(values), *values)


if __name__ == "__main__":
    noise = random.Random(7)
    f0s = [60 * 2 ** (j / 24.0) for j in range(20)] + [0, 0] + [220, 330.5, 441, 97.3]
    with open("p.fft", "wb") as f:
        for v in f0s:
            f.write(pack(frame(v, noise)))
    with open("cut.fft", "wb") as f:
        for v in f0s[:5]:
            f.write(pack(frame(v, noise)))
        f.write(pack(frame(150, noise)[:512]))
