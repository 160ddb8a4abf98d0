#!/usr/bin/env python3
"""Checks that every file of src/ includes only its own library and what that library declares.

    check_layering.py TABLE SRC

TABLE is the subsystem table that CMake writes at configure time (build/<preset>/subsystems.txt);
SRC is the source tree's src/ folder. A source belongs to the library that compiles it. A header
belongs to the library that compiles the source of the same name beside it, or else to the library
whose folder (DIRS) holds it, the nearest folder winning. A file that no library owns is an error too:
a new file must say where it belongs. Exit status 1 lists every include that runs the wrong way.
"""

import re
import sys
from pathlib import Path, PurePosixPath

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_table(path):
    deps, sources, dirs = {}, {}, []
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        kind, library, *rest = line.split(" ", 2)
        value = rest[0] if rest else ""
        if kind == "library":
            deps.setdefault(library, set())
        elif kind == "dep":
            deps.setdefault(library, set()).add(value)
        elif kind == "source":
            sources[value] = library
        elif kind == "dir":
            dirs.append((value.rstrip("/"), library))
    return deps, sources, dirs


def closure(deps):
    """Each library with every library it may use, itself included (dependencies are transitive)."""
    reach = {}

    def visit(library, seen=()):
        if library in reach:
            return reach[library]
        found = {library}
        for dep in deps.get(library, ()):
            if dep in deps and dep not in seen:
                found |= visit(dep, seen + (library,))
        reach[library] = found
        return found

    for library in deps:
        visit(library)
    return reach


def owner_finder(sources, dirs):
    def owner(relative):
        path = PurePosixPath(relative)
        if path.suffix == ".cpp":
            return sources.get(relative)
        beside = str(path.with_suffix(".cpp"))
        if beside in sources:
            return sources[beside]
        folder = str(path.parent)
        best = None
        for entry, library in dirs:
            if (folder == entry or folder.startswith(entry + "/")) and (best is None or len(entry) > len(best[0])):
                best = (entry, library)
        return best[1] if best else None

    return owner


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    deps, sources, dirs = read_table(argv[1])
    src = Path(argv[2])
    reach = closure(deps)
    owner = owner_finder(sources, dirs)
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        relative = path.relative_to(src).as_posix()
        library = owner(relative)
        if library is None:
            problems.append(f"{relative}: belongs to no library (name it in src/CMakeLists.txt)")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not (src / included).is_file():
                continue
            other = owner(included)
            if other is None or other in reach[library]:
                continue
            problems.append(f"{relative} ({library}) includes {included} ({other}), "
                            f"which {library} does not depend on")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} include(s) outside the declared dependencies", file=sys.stderr)
        return 1
    print(f"layering: {len(sources)} sources in {len(deps)} libraries stay within their dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
