#!/usr/bin/python3
"""The corpus gate of the page text, computed through a kvprobe binary rather than in process.

    bench/page-text-gate.py KVPROBE [CORPUS]

It makes the figure `TextPeer.EachFilesPagesShareTheirWordsWithAPeer` prints (the share of each
file's pages whose words agree, to 95 %, with pdftotext -raw or with mutool's text, averaged
over the files; pages with annotations are read by the peers from a copy without them), so
that a probe built from an older tree, whose engine tests differ, gives the same figure. The
peers' text is asked once per file and kept under the system's temporary folder, keyed by the
file's path, size and time, so a second probe's run asks only the probe.

CORPUS defaults to ../shared/corpus beside the tree. Needs pdftotext and mutool.
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
STRIP_ANNOTATIONS = os.path.join(HERE, "..", "tests", "support", "mutool-without-annotations.js")
SHARE = 0.95


def run(arguments):
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return done.returncode, done.stdout


def word_counts(text):
    counts = {}
    for word in re.split(r"\s+", unicodedata.normalize("NFKC", text)):
        if word:
            counts[word] = counts.get(word, 0) + 1
    return counts


def word_share(ours, reference):
    common = sum(min(count, reference.get(word, 0)) for word, count in ours.items())
    total = max(sum(ours.values()), sum(reference.values()))
    return -1 if total == 0 else common / total


def peer_pages(path, password):
    poppler = ["pdftotext", "-q", "-raw"]
    mupdf = ["mutool", "draw", "-q", "-F", "txt", "-o", "-"]
    if password:
        poppler += ["-upw", password]
        mupdf += ["-p", password]
    pages = []
    for arguments in (poppler + [path, "-"], mupdf + [path]):
        pages.append(run(arguments)[1].decode("utf-8", "replace").split("\f"))
    return pages


def peers(path, password, annotated):
    """Both peers' pages of the file, and of its copy without annotations when it has any."""
    stat = os.stat(path)
    key = hashlib.sha256(f"{path}|{stat.st_size}|{stat.st_mtime_ns}|{annotated}".encode()).hexdigest()[:24]
    cache = os.path.join(tempfile.gettempdir(), "page-text-gate", key + ".json")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8") as kept:
            return json.load(kept)
    out = {"whole": peer_pages(path, password), "bare": None}
    if annotated:
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "without-annotations.pdf")
            code, _ = run(["mutool", "run", STRIP_ANNOTATIONS, path, copy] + ([password] if password else []))
            if code == 0 and os.path.exists(copy):
                out["bare"] = peer_pages(copy, "")
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    with open(cache, "w", encoding="utf-8") as kept:
        json.dump(out, kept)
    return out


def probe_json(probe, arguments, password):
    code, out = run([probe] + arguments + (["--password", password] if password else []))
    try:
        return json.loads(out.decode("utf-8", "replace")) if out else None
    except json.JSONDecodeError:
        return None


def file_pages(probe, path, password):
    """(page string, annotated) of each page the probe opens, or None when it does not open."""
    info = probe_json(probe, ["info", path], password)
    if not info or info.get("result", 1) != 0 or not isinstance(info.get("pages"), int):
        return None
    annots = probe_json(probe, ["annots", path], password) or {}
    annotated = [bool(entries) for entries in annots.get("pages", [])]
    pages = []
    for number in range(1, info["pages"] + 1):
        text = probe_json(probe, ["text", path, "--page", str(number)], password) or {}
        pages.append((text.get("text", ""), number <= len(annotated) and annotated[number - 1]))
    return pages


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    probe = os.path.abspath(argv[1])
    corpus = argv[2] if len(argv) > 2 else os.path.join(HERE, "..", "..", "shared", "corpus")
    entries = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as manifest:
        for line in manifest.read().splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) >= 2 and fields[1].strip().lstrip("-").isdigit() and int(fields[1]) > 0:
                entries.append((fields[0], fields[2] if len(fields) > 2 else ""))

    def one(entry):
        name, password = entry
        path = os.path.join(corpus, name)
        pages = file_pages(probe, path, password)
        if pages is None:
            return name, None
        texts = peers(path, password, any(annotated for _, annotated in pages))
        rows = []
        for number, (text, annotated) in enumerate(pages, start=1):
            chosen = texts["bare"] if annotated and texts["bare"] else texts["whole"]
            ours = word_counts(text)
            share = max(word_share(ours, word_counts(side[number - 1] if number - 1 < len(side) else ""))
                        for side in chosen)
            if share >= 0:
                rows.append((number, share, annotated))
        return name, rows

    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(one, entries))
    files, shares, pages, annotated, annotated_agreeing = 0, 0.0, 0, 0, 0
    for name, rows in results:
        if not rows:
            continue
        files += 1
        agreeing = sum(1 for _, share, _ in rows if share >= SHARE)
        shares += agreeing / len(rows)
        pages += len(rows)
        annotated += sum(1 for *_, marked in rows if marked)
        annotated_agreeing += sum(1 for _, share, marked in rows if marked and share >= SHARE)
        for number, share, marked in rows:
            if share < SHARE:
                print(f"{name} page {number}: {share:.3f}{' (annotated)' if marked else ''}")
    figure = shares / files if files else 0
    print(f"files' pages sharing {SHARE} of their words with a peer: {figure:.6f} over {files} files ({pages} pages); "
          f"annotated pages {annotated_agreeing} of {annotated}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
