"""Where the training texts come from, and how files become paste-sized snippets.

Local sources are files that Debian packages and the project's npm packages put on the machine;
the packages in DEBIAN_PACKAGES are fetched with apt-get download into the cache folder and
unpacked there (never installed). Labels with too few such files get generated samples
(samples.py). SOURCES.md lists every source with its licence.
"""

import glob
import os
import random
import subprocess
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NODE_MODULES = os.path.join(ROOT, "node_modules")

# label -> glob patterns; "{deb}" is the folder the fetched packages are unpacked into.
LOCAL_SOURCES = {
    "bat": [f"{NODE_MODULES}/**/*.cmd", f"{NODE_MODULES}/**/*.bat"],
    "c": ["/usr/include/*.h", "/usr/include/*/*.h", f"{NODE_MODULES}/**/*.c"],
    "cpp": ["/usr/include/c++/*/bits/*.h", "/usr/include/c++/*/bits/*.tcc", "/usr/include/gtest/**/*.h", "/usr/include/benchmark/*.h", f"{NODE_MODULES}/**/*.cpp", f"{NODE_MODULES}/**/*.cc", f"{NODE_MODULES}/**/*.hpp"],
    "cmake": ["/usr/share/cmake-*/Modules/*.cmake"],
    "cbl": ["/usr/share/gnucobol/copy/*.cpy"],
    "css": [f"{NODE_MODULES}/**/*.css"],
    "csv": ["/usr/share/**/*.csv", f"{NODE_MODULES}/**/*.csv"],
    "erl": ["{deb}/usr/lib/erlang/lib/*/src/*.erl"],
    "f90": ["/usr/lib/gcc/*/*/finclude/*.f90", "/usr/share/**/*.f90"],
    "go": ["{deb}/usr/share/go-*/src/*/*.go", "{deb}/usr/share/go-*/src/*/*/*.go"],
    "hs": ["{deb}/usr/lib/hugs/**/*.hs"],
    "html": ["/usr/share/doc/**/*.html"],
    "ini": ["/etc/**/*.ini", "/usr/share/**/*.ini", "/usr/lib/systemd/system/*.service", "/usr/share/**/*.desktop"],
    "java": ["{deb}/usr/lib/erlang/lib/jinterface*/java_src/**/*.java", f"{NODE_MODULES}/**/*.java"],
    "js": [f"{NODE_MODULES}/**/*.js"],
    "json": [f"{NODE_MODULES}/**/*.json"],
    "lisp": ["{deb}/usr/share/common-lisp/source/**/*.lisp"],
    "lua": ["{deb}/usr/share/lua/**/*.lua"],
    "makefile": ["/usr/share/**/Makefile", "/usr/share/**/*.mk", "/usr/include/**/*.mk", f"{NODE_MODULES}/**/Makefile"],
    "md": [f"{NODE_MODULES}/**/*.md"],
    "matlab": ["{deb}/usr/share/octave/*/m/**/*.m"],
    "pas": ["/usr/share/fpcsrc/**/*.pas", "/usr/share/fpcsrc/**/*.pp", "/usr/share/doc/**/*.pas"],
    "php": ["{deb}/usr/share/php/**/*.php", f"{NODE_MODULES}/**/*.php"],
    "pm": ["/usr/share/perl/*/**/*.pm", "/usr/share/perl5/**/*.pm", "/usr/lib/x86_64-linux-gnu/perl/*/**/*.pm"],
    "prolog": ["{deb}/usr/lib/swi-prolog/library/**/*.pl"],
    "ps1": [f"{NODE_MODULES}/**/*.ps1", "/usr/lib/node_modules/**/*.ps1"],
    "py": ["/usr/lib/python3/dist-packages/**/*.py", "/usr/lib/python3.11/*.py"],
    "rb": ["{deb}/usr/lib/ruby/*/**/*.rb"],
    "rs": [f"{NODE_MODULES}/**/*.rs", "/usr/share/cargo/registry/**/*.rs"],
    "sh": ["/usr/bin/*", "/usr/sbin/*", "/usr/share/**/*.sh", "/etc/init.d/*"],
    "sql": ["/usr/share/**/*.sql"],
    "tex": ["{deb}/usr/share/texlive/texmf-dist/tex/latex/**/*.tex", "{deb}/usr/share/texlive/texmf-dist/tex/latex/**/*.sty", "{deb}/usr/share/texlive/texmf-dist/tex/latex/**/*.cls"],
    "toml": [f"{NODE_MODULES}/**/*.toml", "/usr/share/**/*.toml"],
    "ts": [f"{NODE_MODULES}/**/*.ts", os.path.join(ROOT, "src/**/*.ts"), os.path.join(ROOT, "src/**/*.tsx")],
    "xml": ["/usr/share/**/*.xml"],
    "yaml": [f"{NODE_MODULES}/**/*.yml", f"{NODE_MODULES}/**/*.yaml", "/usr/share/**/*.yaml", "/usr/share/**/*.yml"],
}

# Packages fetched for their sources (label they feed, Debian package name).
DEBIAN_PACKAGES = [
    ("erl", "erlang-src"),
    ("go", "golang-1.19-src"),
    ("hs", "hugs"),
    ("lisp", "cl-alexandria"),
    ("lisp", "cl-ppcre"),
    ("lua", "lua-penlight"),
    ("matlab", "octave-common"),
    ("prolog", "swi-prolog-core"),
    ("rb", "libruby3.1"),
    ("tex", "texlive-latex-base"),
    ("clj", "libclojure-java"),
    ("php", "libphp-phpmailer"),
    ("php", "php-symfony-console"),
]

# English and German prose: trained as "md" (which never becomes a code block) and held out
# to check that no paragraph of prose turns into code.
PROSE_SOURCES = {
    "en": ["/usr/share/common-licenses/*", "/usr/share/doc/*/README*", f"{NODE_MODULES}/*/LICENSE*"],
    "de": ["/usr/share/locale/de/LC_MESSAGES/*.mo", "/usr/share/man/de/man*/*.gz"],
}


def fetch_debian_packages(cache: str, log=print) -> str:
    """Downloads and unpacks DEBIAN_PACKAGES into cache/root; returns that folder."""
    debs = os.path.join(cache, "debs")
    root = os.path.join(cache, "root")
    os.makedirs(debs, exist_ok=True)
    os.makedirs(root, exist_ok=True)
    for _label, package in DEBIAN_PACKAGES:
        marker = os.path.join(root, f".{package}")
        if os.path.exists(marker):
            continue
        have = glob.glob(os.path.join(debs, f"{package}_*.deb"))
        if not have:
            log(f"fetching {package}")
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True, stdout=subprocess.DEVNULL)
            have = glob.glob(os.path.join(debs, f"{package}_*.deb"))
        subprocess.run(["dpkg-deb", "-x", have[0], root], check=True)
        open(marker, "w").close()
    return root


def _readable(path: str, limit=400_000) -> str | None:
    try:
        if not os.path.isfile(path) or os.path.getsize(path) > limit or os.path.getsize(path) < 40:
            return None
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        return None
    if b"\0" in raw[:4096]:
        return None
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def _is_shell_script(text: str) -> bool:
    first = text.split("\n", 1)[0]
    return first.startswith("#!") and ("sh" in first.split("/")[-1].split()[0] or " sh" in first or "bash" in first)


_INDEX: dict[str, list[str]] = {}


def _walk_roots(patterns: list[str]) -> list[str]:
    """Every file under the fixed folders that start the patterns, walked once per folder."""
    files = []
    for pattern in patterns:
        root = pattern.split("*", 1)[0].rstrip("/")
        root = root if os.path.isdir(root) else os.path.dirname(root)
        if root not in _INDEX:
            found = []
            for folder, dirs, names in os.walk(root):
                dirs[:] = [d for d in dirs if d not in (".git", "__pycache__")]
                found.extend(os.path.join(folder, n) for n in names)
            _INDEX[root] = sorted(found)
        files.extend(_INDEX[root])
    return files


def local_files(label: str, deb_root: str) -> list[tuple[str, str]]:
    """(path, text) of every readable source file for a label."""
    import fnmatch

    out = []
    seen = set()
    patterns = [p.replace("{deb}", deb_root) for p in LOCAL_SOURCES.get(label, [])]
    for pattern in patterns:
        # "**/" may stand for no folder at all, as in glob's recursive form.
        forms = {pattern, pattern.replace("/**/", "/")}
        for path in _walk_roots([pattern]):
            if not any(fnmatch.fnmatchcase(path, f) for f in forms):
                continue
            real = os.path.realpath(path)
            if real in seen or ("/test" in path.lower() and label in ("json", "js", "ts")):
                continue
            seen.add(real)
            text = _readable(path)
            if text is None:
                continue
            lines = text.count("\n") + 1
            if label in ("js", "css", "ts", "html", "xml") and len(text) / lines > 160:
                continue  # minified or generated
            if label == "sh" and not _is_shell_script(text):
                continue
            if label == "pas" and "begin" not in text.lower():
                continue
            out.append((path, text))
    if label == "clj":
        for jar in sorted(glob.glob(os.path.join(deb_root, "usr/share/java/clojure-*.jar"))):
            with zipfile.ZipFile(jar) as z:
                for name in sorted(z.namelist()):
                    if name.endswith(".clj"):
                        out.append((f"{jar}!{name}", z.read(name).decode("utf-8", "replace")))
            break
    return out


def snippets(text: str, rng: random.Random, count: int) -> list[str]:
    """Up to `count` windows of consecutive lines, as a person would copy them."""
    lines = text.replace("\r\n", "\n").split("\n")
    out = []
    for _ in range(count):
        size = rng.choice((4, 8, 12, 20, 30, 50, 80))
        start = rng.randrange(0, max(1, len(lines) - size + 1))
        piece = "\n".join(lines[start : start + size]).strip("\n")
        if len(piece.strip()) >= 20:
            out.append(piece)
    return out


def prose_paragraphs(language: str) -> list[tuple[str, str]]:
    """(source, paragraph) pairs of prose in a language."""
    import gettext
    import gzip
    import re

    out = []
    for pattern in PROSE_SOURCES[language]:
        for path in sorted(glob.glob(pattern)):
            if path.endswith(".mo"):
                try:
                    with open(path, "rb") as f:
                        catalog = gettext.GNUTranslations(f)._catalog
                except Exception:
                    continue
                sentences = [v for v in catalog.values() if isinstance(v, str) and len(v) > 40 and v.count(" ") > 5 and "%" not in v and "\n" not in v.strip()]
                for i in range(0, len(sentences) - 2, 3):
                    out.append((path, " ".join(s.strip() for s in sentences[i : i + 3])))
                continue
            if path.endswith(".gz"):
                try:
                    raw = gzip.open(path).read().decode("utf-8")
                except Exception:
                    continue
                lines = [re.sub(r"\\f[BIRP]|\\-|\\\(..|\\&", "", l) for l in raw.split("\n") if l and not l.startswith((".", "'"))]
                text = "\n".join(lines)
            else:
                text = _readable(path, limit=200_000)
                if text is None:
                    continue
            for para in re.split(r"\n\s*\n", text):
                para = " ".join(para.split())
                words = para.split(" ")
                plain = sum(w.strip(".,;:!?\"'()").isalpha() for w in words) / len(words)
                if len(para) >= 80 and len(words) >= 12 and plain > 0.8 and para.rstrip()[-1:] in ".!?:":
                    out.append((path, para))
    return out
