#!/usr/bin/env python3
# Runs two builds of zorvanf0 on the same seeded random option sets and compares, byte for
# byte, everything a run leaves: exit status, standard output and error, the result file
# and every debug file. Where both builds accept a command line, all of it must be equal;
# where one refuses it, the run is listed apart (refusals may change between builds).
#   python3 f0/tests/tool_random_compare.py OLD/zorvanf0 NEW/zorvanf0 [runs] [seed]
# Run by hand; exits 1 when an accepted run differs or a run only the new build accepts.
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from tool_spectra import BINS, frame, pack  # noqa: E402

old, new = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 43)

root = tempfile.mkdtemp()
noise = random.Random(7)
f0s = [60 * 2 ** (j / 7.0) for j in range(12)] + [0, 220, 97.3]
spectra = b"".join(pack(frame(v, noise)) for v in f0s)
with open(os.path.join(root, "p.fft"), "wb") as f:
    f.write(spectra)
with open(os.path.join(root, "cut.fft"), "wb") as f:
    f.write(spectra[: 4 * BINS * 3 + 700])


def pick(pool):
    return rng.choice(pool)


def option_set():
    a = ["-fe" + pick(["44100", "44100", "22050", "48000", "44100.0", "4.41e4", "8000"]),
         "-t" + pick(["1025", "1025", "1025", "513", "1024"]),
         "-i" + pick(["512", "256", "1024", "1"]),
         "-N" + pick(["2048", "1024", "0", "4096"])]
    extra = {
        "-fm": ["50", "80", "30", "100.5", "1000"],
        "-fM": ["1000", "200", "600", "2000", "400", "1e3"],
        "-F": ["5000", "0", "10000", "3000", "22050"],
        "-fd": ["-1", "0", "12.5"],
        "-b": ["1", "0", "3", "-2", "10"],
        "-e": ["2", "5", "14", "100"],
        "-sn": ["50", "40", "60", "-10", "100"],
        "-sm": ["5", "0", "-3", "10"],
        "-sh": ["0.2", "0", "0.5", "1"],
        "-j": ["2", "1.5", "0.5", "4", "8"],
        "-l": ["0.4", "0.3", "0.05", "0.1"],
        "-n": ["9", "0", "3"],
    }
    for k, pool in extra.items():
        if rng.random() < 0.3:
            a.append(k + pick(pool))
    for flag in ["-p", "-P", "-L", "-U", "-H", "-v", "-S", "-sp", "-d"]:
        if rng.random() < (0.15 if flag == "-d" else 0.2):
            a.append(flag)
    if "-d" in a and not any(x.startswith("-e") for x in a):
        a.append("-e" + pick(["2", "4", "6"]))
    # Now and then a value with letters after it, which only the old build accepts.
    if rng.random() < 0.08:
        k = rng.randrange(len(a))
        if a[k][1] not in "pPLUHvSd" and not a[k].startswith("-sp"):
            a[k] += pick(["x", "k", "abc", "e3"])
    rng.shuffle(a)
    stdin = None
    if rng.random() < 0.75:
        a.append("-oi" + pick(["p.fft", "p.fft", "cut.fft"]))
    else:
        stdin = pick(["p.fft", "cut.fft"])
    if rng.random() < 0.7:
        a.append("-oor.txt")
    return a, stdin


def run(binary, d, args, stdin):
    os.mkdir(d)
    shutil.copy(os.path.join(root, "p.fft"), d)
    shutil.copy(os.path.join(root, "cut.fft"), d)
    fin = open(os.path.join(d, stdin), "rb") if stdin else subprocess.DEVNULL
    p = subprocess.run([binary] + args, cwd=d, stdin=fin, capture_output=True)
    if stdin:
        fin.close()
    files = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            files[name] = f.read()
    return p.returncode, p.stdout, p.stderr, files


same = refused_both = 0
newly_refused, problems = [], []
for n in range(runs):
    args, stdin = option_set()
    a = run(old, os.path.join(root, "old%d" % n), args, stdin)
    b = run(new, os.path.join(root, "new%d" % n), args, stdin)
    shutil.rmtree(os.path.join(root, "old%d" % n))
    shutil.rmtree(os.path.join(root, "new%d" % n))
    line = " ".join(args) + (" < " + stdin if stdin else "")
    if a[0] == 0 and b[0] == 0:
        if a == b:
            same += 1
        else:
            what = [k for k, x, y in zip(["status", "stdout", "stderr", "files"], a, b) if x != y]
            problems.append("accepted by both, differs in %s: %s" % (",".join(what), line))
    elif a[0] == 0:
        newly_refused.append("%s\n    %s" % (line, b[2].decode(errors="replace").strip()[-200:]))
    elif b[0] == 0:
        problems.append("refused by the old build only: " + line)
    else:
        refused_both += 1
shutil.rmtree(root)
print("%d runs: %d accepted by both and identical, %d refused by both, %d refused by the new "
      "build only, %d problems" % (runs, same, refused_both, len(newly_refused), len(problems)))
for x in newly_refused:
    print("refused by the new build only:", x)
for x in problems:
    print(x)
sys.exit(1 if problems else 0)
