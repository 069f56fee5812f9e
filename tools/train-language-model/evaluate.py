#!/usr/bin/python3
"""Writes the evaluation snippets: windows of 10 to 60 lines at random positions of real files
from Debian packages that the training script never reads (fetched into the cache folder, never
installed), as a JSON list of {label, project, path, text}. The package's evaluation bench runs
them through detectProgrammingLanguage as the app calls it.

    /usr/bin/python3 tools/train-language-model/evaluate.py --out build/language-evaluation.json
"""

import argparse
import glob
import hashlib
import json
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import corpus  # noqa: E402

# package -> {label: patterns below the unpacked package}; none of these is read for training.
EVALUATION_PACKAGES = {
    "libjansson-dev": {"c": ["usr/include/*.h"]},
    "libuv1-dev": {"c": ["usr/include/**/*.h"]},
    "libcli11-dev": {"cpp": ["usr/include/**/*.hpp"]},
    "libcxxopts-dev": {"cpp": ["usr/include/*.hpp"]},
    "librange-v3-dev": {"cpp": ["usr/include/**/*.hpp"]},
    "libtbb-dev": {"cpp": ["usr/include/**/*.h"]},
    "ansible-core": {"py": ["**/*.py"], "yaml": ["**/*.yml"]},
    "ruby-faker": {"yaml": ["**/*.yml"]},
    "mkdocs": {"yaml": ["**/*.yml"]},
    "pre-commit": {"yaml": ["**/*.yaml"]},
    "ansible-lint": {"yaml": ["**/*.yml", "**/*.yaml"]},
    "python3-docutils": {"py": ["**/*.py"]},
    "python3-jinja2": {"py": ["**/*.py"]},
    "extra-cmake-modules": {"cmake": ["**/*.cmake"]},
    "golang-github-pkg-errors-dev": {"go": ["**/*.go"]},
    "golang-github-spf13-cobra-dev": {"go": ["**/*.go"]},
    "golang-gopkg-yaml.v3-dev": {"go": ["**/*.go"]},
    "librust-clap-dev": {"rs": ["**/*.rs"]},
    "librust-regex-dev": {"rs": ["**/*.rs"]},
    "librust-serde-dev": {"rs": ["**/*.rs"]},
    "ruby-i18n": {"rb": ["**/*.rb"]},
    "ruby-rack": {"rb": ["**/*.rb"]},
    "ruby-thor": {"rb": ["**/*.rb"]},
    "php-guzzlehttp-psr7": {"php": ["**/*.php"]},
    "php-monolog": {"php": ["**/*.php"]},
    "lua-busted": {"lua": ["**/*.lua"]},
    "lua-luassert": {"lua": ["**/*.lua"]},
    "devscripts": {"pm": ["**/*.pm"]},
    "libdatetime-perl": {"pm": ["**/*.pm"]},
    "libtext-csv-perl": {"pm": ["**/*.pm"]},
    "bash-completion": {"sh": ["usr/share/bash-completion/completions/*"]},
    "node-lodash": {"js": ["**/*.js"], "ts": ["**/*.ts"], "json": ["**/*.json"]},
    "node-yargs": {"js": ["**/*.js"], "ts": ["**/*.ts"], "json": ["**/*.json"]},
    "node-typescript": {"ts": ["**/*.ts"], "json": ["**/*.json"], "xml": ["**/*.lcl"]},
    "debian-reference-en": {"html": ["**/*.html"]},
    "libjs-bootstrap": {"css": ["**/*.css"]},
    "cl-babel": {"lisp": ["**/*.lisp"]},
    "cl-split-sequence": {"lisp": ["**/*.lisp"]},
    "octave-control": {"matlab": ["**/*.m"]},
    "octave-signal": {"matlab": ["**/*.m"]},
    "texlive-latex-recommended": {"tex": ["**/*.sty", "**/*.tex"]},
    "openjfx-source": {"java": ["usr/share/openjfx/lib/src.zip!*.java"]},
}


def fetch(cache: str, log) -> None:
    for package in EVALUATION_PACKAGES:
        if package in corpus.DEBIAN_PACKAGES or package in corpus.DEBIAN_TARBALLS:
            raise SystemExit(f"{package} is a training source; it cannot also be evaluated")
        installed = subprocess.run(["dpkg", "-s", package], capture_output=True).returncode == 0
        if installed:
            raise SystemExit(f"{package} is installed, so the training may read its files: take it off the list")
        root = os.path.join(cache, "pkg", package)
        if os.path.exists(root + ".done"):
            continue
        debs = os.path.join(cache, "debs")
        os.makedirs(debs, exist_ok=True)
        if not glob.glob(os.path.join(debs, f"{package}_*.deb")):
            log(f"fetching {package}")
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True, stdout=subprocess.DEVNULL)
        os.makedirs(root, exist_ok=True)
        subprocess.run(["dpkg-deb", "-x", glob.glob(os.path.join(debs, f"{package}_*.deb"))[0], root], check=True)
        open(root + ".done", "w").close()


def window(text: str, rng: random.Random) -> str | None:
    lines = text.replace("\r\n", "\n").split("\n")
    size = rng.randint(10, 60)
    if len(lines) < 10:
        return None
    start = rng.randrange(0, max(1, len(lines) - size + 1))
    piece = "\n".join(lines[start : start + size]).strip("\n")
    return piece if len(piece.strip()) >= 20 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cache", default=os.path.join(corpus.ROOT, "build-paste", "language-evaluation"))
    parser.add_argument("--training-cache", default=os.path.join(corpus.ROOT, "build-paste", "language-corpus"))
    parser.add_argument("--out", default=os.path.join(corpus.ROOT, "build-paste", "language-evaluation.json"))
    parser.add_argument("--per-label", type=int, default=45)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    log = lambda *a: print(*a, file=sys.stderr, flush=True)  # noqa: E731
    rng = random.Random(args.seed)
    fetch(args.cache, log)
    # A file whose text the training reads too (the same file in two packages) is left out.
    trained = {hashlib.sha1(" ".join(text.split()).encode()).digest() for _, _, _, text in corpus.collect(args.training_cache, log)}

    by_label: dict[str, dict[str, list]] = {}
    for package, labels in EVALUATION_PACKAGES.items():
        root = os.path.join(args.cache, "pkg", package)
        for label, patterns in labels.items():
            for pattern in patterns:
                full = os.path.join(root, pattern)
                paths = corpus._walk_roots([full.split("!")[0]]) if "!" in pattern else corpus._walk_roots([full])
                for path in paths:
                    if "!" in pattern:
                        if not path.endswith(pattern.split("!")[0].rsplit("/", 1)[-1]):
                            continue
                        path = f"{path}!{pattern.split('!')[1]}"
                    elif not corpus._matches(path, full):
                        continue
                    for member, text in corpus._texts(path):
                        if text is None or not corpus._keep(label if label != "sh" else "", member, text):
                            continue
                        if hashlib.sha1(" ".join(text.split()).encode()).digest() in trained:
                            continue
                        by_label.setdefault(label, {}).setdefault(package, []).append((member, text))

    out = []
    for label in sorted(by_label):
        packages = by_label[label]
        picked = 0
        for turn in range(args.per_label * 20):
            if picked >= args.per_label:
                break
            package = sorted(packages)[turn % len(packages)]
            member, text = rng.choice(packages[package])
            piece = window(text, rng)
            if piece:
                out.append({"label": label, "project": package, "path": member, "text": piece})
                picked += 1
        log(f"{label}: {picked} snippets from {len(packages)} packages")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(out, f)
    log(f"wrote {len(out)} snippets to {args.out}")


if __name__ == "__main__":
    main()
