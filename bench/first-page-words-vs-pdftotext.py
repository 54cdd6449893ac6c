#!/usr/bin/python3
"""The page text of every corpus file's first page against pdftotext's words, as they are: no
normalisation, so a ligature character where pdftotext reads letters, or letters parted by
spaces where it reads one word, counts as a difference.

    bench/first-page-words-vs-pdftotext.py KVPROBE [CORPUS] [--show N]

KVPROBE is a kvprobe binary; the page text is its `text --selection` report (what Find, Copy and
the selection read). pdftotext reads page 1 twice: with -raw (words as the content draws them),
the figure that counts, and in its default mode, which also joins a word hyphenated at a line's
end ("com-" "pile" to "compile") where the page text keeps what is drawn. A page with
annotations is read by pdftotext from a copy without them (mutool), since the page text holds the
page's own content only; without mutool such pages are compared whole.

Prints, for the files whose first page either side gives words, for each mode:
  - the share of those pages whose words (as multisets) equal pdftotext's exactly;
  - the share of words in common over all of them (common words / the larger count, summed);
and, with --show N (default 10), the N pages with the most words differing from -raw's, each
with a few of the words only one side has.
Exits 0 whatever the figures (1 when it cannot run). Not part of ctest.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import json
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
STRIP_ANNOTATIONS = os.path.join(HERE, "..", "tests", "support", "mutool-without-annotations.js")


def run(arguments):
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return done.returncode, done.stdout


def words(text):
    counts = {}
    for word in re.split(r"\s+", text):
        if word:
            counts[word] = counts.get(word, 0) + 1
    return counts


def probe_json(probe, arguments, password):
    code, out = run([probe] + arguments + (["--password", password] if password else []))
    try:
        return json.loads(out.decode("utf-8", "replace")) if code == 0 and out else None
    except json.JSONDecodeError:
        return None


def references(path, password, annotated):
    """pdftotext's text of page 1 with -raw and in its default mode."""
    def read(source, extra):
        out = []
        for mode in (["-raw"], []):
            out.append(run(["pdftotext", "-q", "-f", "1", "-l", "1"] + mode + extra + [source, "-"])[1]
                       .decode("utf-8", "replace"))
        return out
    if annotated and shutil.which("mutool"):
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "without-annotations.pdf")
            code, _ = run(["mutool", "run", STRIP_ANNOTATIONS, path, copy] + ([password] if password else []))
            if code == 0 and os.path.exists(copy):
                return read(copy, [])
    return read(path, ["-upw", password] if password else [])


def difference(mine, theirs):
    total = max(sum(mine.values()), sum(theirs.values()))
    common = sum(min(count, theirs.get(word, 0)) for word, count in mine.items())
    only_ours = sorted(w for w, c in mine.items() for _ in range(max(0, c - theirs.get(w, 0))))
    only_theirs = sorted(w for w, c in theirs.items() for _ in range(max(0, c - mine.get(w, 0))))
    return {"common": common, "total": total, "ours": only_ours, "theirs": only_theirs}


def compare(probe, corpus, name, password):
    path = os.path.join(corpus, name)
    ours = probe_json(probe, ["text", path, "--page", "1", "--selection"], password)
    if ours is None:
        return None
    annots = probe_json(probe, ["annots", path], password) or {}
    pages = annots.get("pages", [])
    annotated = bool(pages and pages[0])
    mine = words(ours.get("text", ""))
    raw, default = (difference(mine, words(text)) for text in references(path, password, annotated))
    if raw["total"] == 0 and default["total"] == 0:
        return None
    return dict(raw, name=name, default=default)


def main(argv):
    arguments = [a for a in argv[1:]]
    show = 10
    if "--show" in arguments:
        at = arguments.index("--show")
        show = int(arguments[at + 1])
        del arguments[at:at + 2]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 1
    probe = os.path.abspath(arguments[0])
    corpus = arguments[1] if len(arguments) > 1 else os.path.join(HERE, "..", "..", "shared", "corpus")
    if not os.path.isfile(os.path.join(corpus, "manifest.tsv")) or not shutil.which("pdftotext"):
        print("first-page-words-vs-pdftotext: needs the corpus manifest and pdftotext", file=sys.stderr)
        return 1
    entries = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as manifest:
        for line in manifest.read().splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) >= 2 and fields[1].strip().isdigit() and int(fields[1]) > 0:
                entries.append((fields[0], fields[2] if len(fields) > 2 else ""))
    with ThreadPoolExecutor(max_workers=2) as pool:
        rows = [row for row in pool.map(lambda entry: compare(probe, corpus, *entry), entries) if row]
    rows.sort(key=lambda row: (-(len(row["ours"]) + len(row["theirs"])), row["name"]))
    for row in rows[:show]:
        if not row["ours"] and not row["theirs"]:
            break
        print(f"{row['name']}: {len(row['ours'])} words only ours {row['ours'][:8]}, "
              f"{len(row['theirs'])} only pdftotext's {row['theirs'][:8]}")
    if not rows:
        print("first-page-words-vs-pdftotext: no page read", file=sys.stderr)
        return 1
    for label, of in (("-raw", lambda row: row), ("default mode", lambda row: row["default"])):
        equal = sum(1 for row in rows if not of(row)["ours"] and not of(row)["theirs"])
        common = sum(of(row)["common"] for row in rows)
        total = max(1, sum(of(row)["total"] for row in rows))
        print(f"pdftotext {label}: first pages whose words equal: {equal} of {len(rows)} ({equal / len(rows):.3f}); "
              f"words in common: {common} of {total} ({common / total:.4f})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
