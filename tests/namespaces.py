#!/usr/bin/env python3
"""Namespaces follow folders, and only store/ speaks to SQLite.

Every source file of the program declares its code in the namespace of its folder
(orvan::store, orvan::download, ...) or one nested in it. A block of another folder's
namespace may hold forward declarations only; a block of plain orvan only using-declarations.
Outside store/, no file calls the SQLite API or includes its header (tests and benchmarks
aside). Prints each fault and exits 1 when there is one.
"""
import os
import pathlib
import re
import sys

FOLDERS = {
    "common": "common",
    "store": "store",
    "formats": "formats",
    "ui": "ui",
    "download": "download",
    "reports": "reports",
    "names": "names",
    "import": "importing",  # import and export are reserved words
    "export": "exporting",
    "app": "app",
    "cli": "cli",
}

OPEN = re.compile(r"^namespace\s+(orvan(?:::\w+)*)\s*\{?\s*$")
FORWARD = re.compile(r"^(class|struct|enum(\s+class)?)\s+\w+(\s*:\s*\w+)?\s*;$")
USING = re.compile(r"^using\s+[\w:]+\s*;$")
SQLITE = re.compile(r"\bsqlite3_\w+|#include\s*[<\"]sqlite3\.h[>\"]")
LINE_COMMENT = re.compile(r"//.*$")


def blocks(lines):
    """Yields (namespace, first line number, body lines) for each top-level orvan block."""
    i = 0
    while i < len(lines):
        m = OPEN.match(lines[i].strip())
        if not m:
            i += 1
            continue
        start, depth, body = i, 0, []
        opened = False
        while i < len(lines):
            text = LINE_COMMENT.sub("", lines[i])
            if i > start:
                body.append(text.strip())
            depth += text.count("{") - text.count("}")
            opened = opened or "{" in text
            i += 1
            if opened and depth <= 0:
                break
        yield m.group(1), start + 1, [b for b in body[:-1] if b]


def check_file(path, rel, faults):
    folder = rel.parts[0]
    own = FOLDERS.get(folder)
    lines = path.read_text(encoding="utf-8").splitlines()
    if own is not None:
        mine = "orvan::" + own
        declares_own = False
        for name, line, body in blocks(lines):
            if name == mine or name.startswith(mine + "::"):
                declares_own = True
            elif name == "orvan":
                if not all(USING.match(b) for b in body):
                    faults.append(f"{rel}:{line}: plain namespace orvan holds more than using-declarations")
            elif not all(FORWARD.match(b) for b in body):
                faults.append(f"{rel}:{line}: {name} in {folder}/, whose namespace is {mine}")
        if rel.suffix == ".h" and not declares_own and any(OPEN.match(l.strip()) for l in lines):
            faults.append(f"{rel}: declares nothing in {mine}")
    if folder != "store":
        for number, text in enumerate(lines, 1):
            if SQLITE.search(LINE_COMMENT.sub("", text)):
                faults.append(f"{rel}:{number}: SQLite outside store/: {text.strip()}")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for folder, subfolders, names in os.walk(root):
        here = pathlib.Path(folder)
        # Build trees change while the tests run; tests, benchmarks and fuzz targets are aside.
        subfolders[:] = sorted(
            d for d in subfolders
            if not d.startswith((".", "build")) and d != "fuzz"
            and not (here == root and d in ("tests", "bench"))
            and not (here / d / "CMakeCache.txt").exists())
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = here / name
                check_file(path, path.relative_to(root), faults)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
