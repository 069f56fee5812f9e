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
from export import build, read_package, write_package_files  # noqa: E402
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
# Snippets per label taken from held-out projects (shared among them as among training projects).
TEST_PER_LABEL = 800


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
                    prose_test.extend(("prose", p) for p in pieces)
                    train_set.extend((p, LABELS.index("md")) for p in pieces)
                else:
                    # The last file of a label with several is held out.
                    target = test_set if len(names) > 1 and name == names[-1] else train_set
                    target.extend((p, LABELS.index(label)) for p in pieces)
        return train_set, test_set, prose_test

    corpus.fetch_debian_packages(args.cache, log)
    by_label = {}
    for label, project, path, text in corpus.collect(args.cache, log):
        by_label.setdefault(label, {}).setdefault(project, []).append((path, text))
    held = held_out_projects(by_label, salt=args.split_salt)
    if args.validate:
        # The held-out projects stay unseen; a further share of the training projects is held out
        # in their place, to choose the training's parameters without looking at the held-out split.
        by_label = {label: {p: files for p, files in projects.items() if p not in held} for label, projects in by_label.items()}
        held = held_out_projects(by_label, salt="validation:" + args.split_salt)
    train_texts = set()
    pending_tests = []
    for label in LABELS:
        projects = by_label.get(label, {})
        count = 0
        trained = {p: files for p, files in projects.items() if p not in held}
        training = _pool_alike(label, trained)
        share = max(3, 2 * args.per_label // max(1, len(projects))) * len(trained) // max(1, len(training))
        shares = _training_shares({p: len(files) for p, files in training.items()}, share, args.max_files)
        units = {**{p: files for p, files in projects.items() if p in held}, **training}
        for project in sorted(units):
            # Each project gets an equal share of the label's snippets, so no one project's style
            # rules it. A held-out project's share and windows depend only on the label's projects,
            # so that the training's size and seed leave the held-out snippets as they are.
            if project in held:
                share, rng = max(3, 2 * TEST_PER_LABEL // len(projects)), random.Random(f"test:{label}:{project}")
            else:
                share, rng = shares[project], random.Random(f"{args.seed}:{label}:{project}")
            files = sorted(units[project])
            rng.shuffle(files)
            files = files[: args.max_files]
            per_file = max(1, min(6, -(-share // len(files))))
            pieces = []
            for _path, text in files:
                # Code in Markdown's fences and the licence at a file's head are not of the label.
                skip = corpus.fenced_code_lines(text) if label == "md" else corpus.licence_header_lines(text, label)
                pieces.extend(corpus.snippets(text, rng, per_file, skip))
                marked = corpus.marker_snippet(label, text, rng)
                if marked:
                    pieces.append(marked)
                if len(pieces) >= share:
                    break
            pieces = pieces[:share]
            count += len(pieces)
            if project in held:
                pending_tests.extend((p, LABELS.index(label), project) for p in pieces)
            else:
                train_set.extend((p, LABELS.index(label)) for p in pieces)
                train_texts.update(pieces)
        # Generated samples fill labels with few files and add variety to the others; never held out.
        wanted = args.per_label - count if count < args.per_label // 2 else args.per_label // 4
        generated = samples.generate(label, max(0, wanted), args.seed)
        train_set.extend((text, LABELS.index(label)) for text in generated)
        tested = sorted(project for project in projects if project in held)
        log(f"{label}: {len(projects)} projects ({len(tested)} held out{': ' + ', '.join(tested) if 0 < len(tested) <= 5 else ''}), {count} snippets, {len(generated)} generated")
    # A snippet that also stands in the training part (the same lines in two projects, or a copy
    # of another project's file with small changes) is not a test.
    train_lines = {line for text in train_texts for line in _distinct_lines(text)}
    kept = [(p, y) for p, y, _ in pending_tests if p not in train_texts and not _mostly_in(p, train_lines)]
    log(f"held out: {len(kept)} snippets, {len(pending_tests) - len(kept)} left out as copies of training text")
    test_set.extend(kept)
    # Prose of each kind and language, held out by the file it comes from.
    for language in ("en", "de"):
        paragraphs = corpus.prose_paragraphs(language)
        for kind in sorted({k for k, _, _ in paragraphs}):
            chosen = [(path, para) for k, path, para in paragraphs if k == kind]
            random.Random(f"prose:{language}:{kind}").shuffle(chosen)
            chosen = chosen[: args.prose // 2]
            for path, para in chosen:
                if held_out(path, 0.3):
                    prose_test.append((f"{kind} ({language})", para))
                else:
                    # Also as quoted, listed or wrapped, so that the form of a paragraph makes no code.
                    variants = [corpus.prose_variant(para, rng) for _ in range(args.prose_variants)]
                    train_set.extend((text, LABELS.index("md")) for text in [para, *variants])
            log(f"prose, {kind} ({language}): {len(chosen)} paragraphs")
    return train_set, test_set, prose_test


def _pool_alike(label: str, projects: dict) -> dict:
    """A label's training projects, with the files of a kind that many projects carry alike
    (corpus.ALIKE) taken out of them into one project for each file name."""
    names = corpus.ALIKE.get(label)
    if not names:
        return projects
    pooled = {}
    for project, files in projects.items():
        for path, text in files:
            name = os.path.basename(path)
            pooled.setdefault(f"{name} files" if name in names else project, []).append((path, text))
    return pooled


def _training_shares(files: dict[str, int], share: int, max_files: int) -> dict[str, int]:
    """Snippets for each training project: an equal share, and what projects of a few files cannot
    fill (six windows a file at most, and one from its marker) goes in equal parts to the others."""
    room = {p: 7 * min(n, max_files) for p, n in files.items()}
    left, shares = share * len(files), {}
    for i, p in enumerate(sorted(files, key=lambda p: (room[p], p))):
        shares[p] = max(3, min(room[p], left // (len(files) - i)))
        left -= shares[p]
    return shares


def _distinct_lines(text: str) -> list[str]:
    """The lines of a text that say something of their own (not braces, "end" or blank)."""
    return [" ".join(line.split()) for line in text.split("\n") if len(line.strip()) >= 12]


def _mostly_in(text: str, lines: set, share: float = 0.8) -> bool:
    own = _distinct_lines(text)
    return len(own) >= 3 and sum(line in lines for line in own) >= share * len(own)


def held_out_projects(by_label: dict, share: float = 0.2, salt: str = "") -> set:
    """Projects held out whole: a hash of the name picks about `share` of them; a label with three
    projects or more keeps at least one held out, and the projects of a label with fewer stay in
    training, so that no label is left without examples."""
    rank = lambda p: int(hashlib.sha1((salt + p).encode()).hexdigest()[:8], 16) / 0xFFFFFFFF  # noqa: E731
    scarce = {p for per_label in by_label.values() if len(per_label) < 3 for p in per_label}
    held = {p for per_label in by_label.values() for p in per_label if rank(p) < share} - scarce
    for label in sorted(by_label):
        names = [p for p in sorted(by_label[label], key=rank) if p not in scarce]
        if len(by_label[label]) >= 3 and names and not held.intersection(names):
            held.add(names[0])
    return held


def _reads_as_yaml_collection(text: str) -> bool:
    try:
        import yaml

        return isinstance(yaml.safe_load(text), (dict, list))
    except Exception:
        return False


def would_become_code(probs: np.ndarray, text: str) -> bool:
    best = int(np.argmax(probs))
    label = LABELS[best]
    if label in DENIED or not probs[best] > THRESHOLDS.get(label, 0.3):
        return False
    if label == "tex":
        return "\\" in text
    if label == "yaml":
        return "# " not in text and _reads_as_yaml_collection(text)
    return True


def report(quantised: dict, test_set: list, prose_test: list, log) -> None:
    """Top-1 accuracy per label on the held-out snippets and the prose that would become code."""
    probs = predict(quantised, [buckets(t) for t, _ in test_set])
    truth = np.array([y for _, y in test_set], dtype=np.int64)
    guess = probs.argmax(axis=1) if len(test_set) else truth
    log("\nheld-out top-1 accuracy (quantised weights)")
    log(f"{'label':<11}{'samples':>8}{'accuracy':>10}")
    counted = correct = 0
    weakest = (1.0, "")
    for i, label in enumerate(LABELS):
        mask = truth == i
        if mask.sum() == 0:
            continue
        acc = float((guess[mask] == i).mean())
        misses = np.bincount(guess[mask & (guess != i)], minlength=len(LABELS))
        worst = ", ".join(f"{LABELS[j]} {misses[j]}" for j in misses.argsort()[::-1][:3] if misses[j])
        log(f"{label:<11}{int(mask.sum()):>8}{acc:>10.1%}  {worst}")
        if mask.sum() >= 50:
            weakest = min(weakest, (acc, label))
        if mask.sum() >= 50:
            counted += int(mask.sum())
            correct += int((guess[mask] == i).sum())
    overall = float((guess == truth).mean()) if len(test_set) else 0.0
    log(f"overall: {overall:.1%} over {len(test_set)} snippets")
    if counted:
        log(f"labels with at least 50 held-out snippets: {correct / counted:.1%} over {counted}")
    if weakest[1]:
        log(f"weakest label with at least 50: {weakest[1]} {weakest[0]:.1%}")
    prose_probs = predict(quantised, [buckets(t) for _, t in prose_test])
    turned = [(LABELS[int(p.argmax())], kind, t) for p, (kind, t) in zip(prose_probs, prose_test) if would_become_code(p, t)]
    log(f"prose paragraphs turned into code: {len(turned)} of {len(prose_test)}")
    for kind in sorted({k for k, _ in prose_test}):
        log(f"  {kind}: {sum(1 for _, k, _ in turned if k == kind)} of {sum(1 for k, _ in prose_test if k == kind)}")
    for label, kind, text in turned:
        log(f"  as {label} ({kind}): {text[:70]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", help="folder of <label>/<files> to train on instead of the default sources")
    parser.add_argument("--out", default=DEFAULT_OUT, help="folder for model.json and weights.ts")
    parser.add_argument("--cache", default=os.path.join(corpus.ROOT, "build-paste", "language-corpus"))
    parser.add_argument("--epochs", type=int, default=10)
    parser.add_argument("--per-label", type=int, default=1200)
    parser.add_argument("--max-files", type=int, default=400)
    parser.add_argument("--prose", type=int, default=3000, help="prose paragraphs per language (half of them per kind at most)")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--wide-l2", type=float, default=1e-4, help="L2 penalty of the wide part's table")
    parser.add_argument("--dropout", type=float, default=0.3, help="share of a snippet's bigrams left out at random in each batch")
    parser.add_argument("--crop", type=float, default=0.5, help="share of snippets shortened at random in each batch")
    parser.add_argument("--schedule", choices=("exp", "cosine"), default="cosine", help="learning rate: a quarter less each epoch, or a half cosine")
    parser.add_argument("--prose-variants", type=int, default=1, help="quoted, listed or wrapped copies of each training prose paragraph")
    parser.add_argument("--split-salt", default="", help="text put before each project's name in the hash that holds projects out: another salt draws another split (the default keeps the usual one)")
    parser.add_argument("--validate", action="store_true", help="train without the held-out projects and report on a share of the training projects instead (to choose parameters)")
    parser.add_argument("--evaluate", metavar="DIR", help="report on the split for the model in DIR (model.json, weights.ts) instead of training")
    args = parser.parse_args()
    args.cache = os.path.abspath(args.cache)
    log = lambda *a: print(*a, flush=True)  # noqa: E731

    started = time.time()
    train_set, test_set, prose_test = gather(args, log)
    log(f"corpus: {len(train_set)} training and {len(test_set)} held-out snippets, {len(prose_test)} prose paragraphs")
    if args.evaluate:
        return report({k: dequantise(*v) for k, v in read_package(args.evaluate).items()}, test_set, prose_test[1::2], log)
    params = train(
        [buckets(t) for t, _ in train_set],
        [y for _, y in train_set],
        len(LABELS),
        args.epochs,
        args.seed,
        wide_l2=args.wide_l2,
        log=log,
        dropout=args.dropout,
        crop=args.crop,
        schedule=args.schedule,
    )
    # Prose must not become code: raise the "md" bias (md is never turned into a block) by the
    # least step that keeps the calibration paragraphs out of code, then report on the rest.
    calibration, prose_test = prose_test[0::2], prose_test[1::2]
    md = LABELS.index("md")
    # Larger shifts cost short code snippets their label; one paragraph in 500 is tolerated.
    for shift in (0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0):
        trial = dict(params, wide_b=params["wide_b"] + np.eye(len(LABELS), dtype=np.float32)[md] * shift)
        quantised = {k: dequantise(*quantise(v)) for k, v in trial.items()}
        left = sum(would_become_code(p, t) for p, (_, t) in zip(predict(quantised, [buckets(t) for _, t in calibration]), calibration))
        if left <= len(calibration) // 500:
            break
    params = trial
    log(f"md bias raised by {shift}: {left} of {len(calibration)} calibration paragraphs still become code")

    report(quantised, test_set, prose_test, log)

    model_json, weights = build(params, LABELS)
    os.makedirs(args.out, exist_ok=True)
    write_package_files(args.out, model_json, weights)
    log(f"wrote {args.out}/model.json and weights.ts ({len(weights)} weight bytes) in {time.time() - started:.0f} s")


if __name__ == "__main__":
    main()
