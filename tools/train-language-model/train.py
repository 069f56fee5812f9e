#!/usr/bin/python3
"""Builds the corpus, trains the language classifier and writes the package's model files.

    /usr/bin/python3 tools/train-language-model/train.py            # full corpus, writes the package
    /usr/bin/python3 tools/train-language-model/train.py --corpus DIR --out DIR --epochs 2

With --corpus, DIR holds one folder per label with files of that label (and optionally a folder
"prose"); nothing is fetched. Prints the held-out accuracy per label and overall.
"""

import argparse
import hashlib
import os
import random
import sys
import time

sys.dont_write_bytecode = True  # leave no cache folders in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import corpus  # noqa: E402
import samples  # noqa: E402
from export import build, write_package_files  # noqa: E402
from features import buckets  # noqa: E402
from model import dequantise, predict, quantise, train  # noqa: E402

LABELS = (
    "asm bat c cs cpp clj cmake cbl coffee css csv dart dm dockerfile ex erl f90 go groovy hs html ini java js json "
    "jl kt lisp lua makefile md matlab mm ml pas pm php ps1 prolog py r rb rs scala sh sql swift tex toml ts v vba xml yaml"
).split()
assert len(LABELS) == 54

# Mirrors the package's decision rules, to count prose that would become a code block.
THRESHOLDS = {"yaml": 0.6, "tex": 0.3, "md": 0.9, "ini": 0.9, "sql": 0.1, "ts": 0.1, "py": 0.1}
DENIED = {"md", "ini", "ml"}
DEFAULT_OUT = os.path.join(corpus.ROOT, "packages", "detect-programming-language", "src")


def held_out(key: str, share: float) -> bool:
    return int(hashlib.sha1(key.encode()).hexdigest()[:8], 16) / 0xFFFFFFFF < share


def gather(args, log):
    """(train, test) lists of (text, label index), plus held-out prose."""
    rng = random.Random(args.seed)
    train_set, test_set, prose_test = [], [], []

    def add(label, key, texts, test_share=0.2):
        target = test_set if held_out(key, test_share) else train_set
        target.extend((t, LABELS.index(label)) for t in texts)

    if args.corpus:
        for label in sorted(os.listdir(args.corpus)):
            folder = os.path.join(args.corpus, label)
            names = sorted(os.listdir(folder))
            for name in names:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                pieces = corpus.snippets(text, rng, 3)
                if label == "prose":
                    prose_test.extend(pieces)
                    train_set.extend((p, LABELS.index("md")) for p in pieces)
                else:
                    # The last file of a label with several is held out.
                    target = test_set if len(names) > 1 and name == names[-1] else train_set
                    target.extend((p, LABELS.index(label)) for p in pieces)
        return train_set, test_set, prose_test

    deb_root = corpus.fetch_debian_packages(args.cache, log)
    for label in LABELS:
        files = corpus.local_files(label, deb_root)
        rng.shuffle(files)
        files = files[: args.max_files]
        per_file = max(1, min(6, args.per_label // max(len(files), 1)))
        count = 0
        for path, text in files:
            pieces = corpus.snippets(text, rng, per_file)
            add(label, path, pieces)
            count += len(pieces)
        # Generated samples fill labels with few files and add variety to the others.
        wanted = args.per_label - count if count < args.per_label // 2 else args.per_label // 4
        generated = samples.generate(label, max(0, wanted), args.seed)
        for i, text in enumerate(generated):
            add(label, f"generated/{label}/{i}", [text])
        log(f"{label}: {len(files)} files, {count} snippets, {len(generated)} generated")
    for language in ("en", "de"):
        paragraphs = corpus.prose_paragraphs(language)
        rng.shuffle(paragraphs)
        for path, para in paragraphs[: args.prose]:
            if held_out(path + para[:40], 0.3):
                prose_test.append(para)
            else:
                train_set.append((para, LABELS.index("md")))
        log(f"prose ({language}): {min(len(paragraphs), args.prose)} paragraphs")
    return train_set, test_set, prose_test


def would_become_code(probs: np.ndarray) -> bool:
    best = int(np.argmax(probs))
    label = LABELS[best]
    return label not in DENIED and probs[best] > THRESHOLDS.get(label, 0.3)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", help="folder of <label>/<files> to train on instead of the default sources")
    parser.add_argument("--out", default=DEFAULT_OUT, help="folder for model.json and weights.ts")
    parser.add_argument("--cache", default=os.path.join(corpus.ROOT, "build-paste", "language-corpus"))
    parser.add_argument("--epochs", type=int, default=8)
    parser.add_argument("--per-label", type=int, default=600)
    parser.add_argument("--max-files", type=int, default=400)
    parser.add_argument("--prose", type=int, default=1500, help="prose paragraphs per language")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    log = lambda *a: print(*a, flush=True)  # noqa: E731

    started = time.time()
    train_set, test_set, prose_test = gather(args, log)
    log(f"corpus: {len(train_set)} training and {len(test_set)} held-out snippets, {len(prose_test)} prose paragraphs")
    params = train([buckets(t) for t, _ in train_set], [y for _, y in train_set], len(LABELS), args.epochs, args.seed, log=log)
    # Prose must not become code: raise the "md" bias (md is never turned into a block) by the
    # least step that keeps the calibration paragraphs out of code, then report on the rest.
    calibration, prose_test = prose_test[0::2], prose_test[1::2]
    md = LABELS.index("md")
    # Larger shifts cost short code snippets their label; one paragraph in 400 is tolerated.
    for shift in (0.0, 0.25, 0.5, 0.75, 1.0):
        trial = dict(params, wide_b=params["wide_b"] + np.eye(len(LABELS), dtype=np.float32)[md] * shift)
        quantised = {k: dequantise(*quantise(v)) for k, v in trial.items()}
        left = sum(would_become_code(p) for p in predict(quantised, [buckets(t) for t in calibration]))
        if left <= len(calibration) // 400:
            break
    params = trial
    log(f"md bias raised by {shift}: {left} of {len(calibration)} calibration paragraphs still become code")

    probs = predict(quantised, [buckets(t) for t, _ in test_set])
    truth = np.array([y for _, y in test_set], dtype=np.int64)
    guess = probs.argmax(axis=1) if len(test_set) else truth
    log("\nheld-out top-1 accuracy (quantised weights)")
    log(f"{'label':<11}{'samples':>8}{'accuracy':>10}")
    counted = correct = 0
    for i, label in enumerate(LABELS):
        mask = truth == i
        if mask.sum() == 0:
            continue
        acc = float((guess[mask] == i).mean())
        log(f"{label:<11}{int(mask.sum()):>8}{acc:>10.1%}")
        if mask.sum() >= 20:
            counted += int(mask.sum())
            correct += int((guess[mask] == i).sum())
    overall = float((guess == truth).mean()) if len(test_set) else 0.0
    log(f"overall: {overall:.1%} over {len(test_set)} snippets")
    if counted:
        log(f"labels with at least 20 held-out snippets: {correct / counted:.1%} over {counted}")
    prose_probs = predict(quantised, [buckets(t) for t in prose_test])
    turned = [(LABELS[int(p.argmax())], t) for p, t in zip(prose_probs, prose_test) if would_become_code(p)]
    log(f"prose paragraphs turned into code: {len(turned)} of {len(prose_test)}")
    for label, text in turned:
        log(f"  as {label}: {text[:70]!r}")

    model_json, weights = build(params, LABELS)
    os.makedirs(args.out, exist_ok=True)
    write_package_files(args.out, model_json, weights)
    log(f"wrote {args.out}/model.json and weights.ts ({len(weights)} weight bytes) in {time.time() - started:.0f} s")


if __name__ == "__main__":
    main()
