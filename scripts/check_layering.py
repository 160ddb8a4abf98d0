#!/usr/bin/env python3
"""Checks that every file of src/ includes only its own library and what that library declares.

    check_layering.py TABLE SRC

TABLE is the subsystem table that CMake writes at configure time (build/<preset>/subsystems.txt);
SRC is the source tree's src/ folder. A source belongs to the library that compiles it. A header
belongs to the library that compiles the source of the same name beside it, or else to the library
whose folder (DIRS) holds it, the nearest folder winning. A file that no library owns is an error too:
a new file must say where it belongs. Exit status 1 lists every include that runs the wrong way.

Every file below src/ is read, whatever its name (a .ipp the compiler pulls in, a table, a header
without a suffix), except the build's own files (CMakeLists.txt, *.cmake) and hidden ones (.clang-format,
an editor's swap file), which the compiler never reads.

Every include of a header of src/ is spelled in quotes as its path below src/, and every quoted
include names such a header: the check, and the configure step's search for detail/ headers that a
public header pulls in, read includes that way, so an include spelled any other way would slip past
both. Refused: a quoted include that is no file below src/ (another library's header goes in angle
brackets), one with a "." or ".." step, one that the compiler would find beside the including file
before it looks in src/, and a header of src/ included in angle brackets.
"""

import re
import sys
from pathlib import Path, PurePosixPath

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)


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


def files_to_read(src):
    """Every file below src/ that the compiler may compile or include, in a stable order: all but the
    build's own files and hidden ones (or those in a hidden folder)."""
    for path in sorted(src.rglob("*")):
        if not path.is_file() or any(part.startswith(".") for part in path.relative_to(src).parts):
            continue
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            continue
        yield path


def spelling_problem(src, path, included):
    """Why the quoted include of `included` in the file `path` is not spelled from src/, or None."""
    steps = included.split("/")
    if "." in steps or ".." in steps or "" in steps or "\\" in included:
        return "is not a plain path below src/"
    if not (src / included).is_file():
        return "names no header of src/ (spell it from src/, or put another library's header in <>)"
    # A quoted include is looked for beside the including file first: there it would open another
    # file than the one below src/ that the checks look at.
    if path.parent != src and (path.parent / included).is_file():
        return f"would be found beside the including file first ({(path.parent / included).relative_to(src).as_posix()})"
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    deps, sources, dirs = read_table(argv[1])
    src = Path(argv[2])
    reach = closure(deps)
    owner = owner_finder(sources, dirs)
    problems = []
    for path in files_to_read(src):
        relative = path.relative_to(src).as_posix()
        library = owner(relative)
        if library is None:
            problems.append(f"{relative}: belongs to no library (name it in src/CMakeLists.txt)")
            continue
        # Bytes that are no UTF-8 cannot spell an include; the rest of the file is still read.
        text = path.read_text(encoding="utf-8", errors="replace")
        for included in ANGLE_INCLUDE.findall(text):
            if (src / included).is_file():
                problems.append(f"{relative} includes <{included}>: a header of src/ is included in quotes")
        for included in INCLUDE.findall(text):
            if (why := spelling_problem(src, path, included)) is not None:
                problems.append(f"{relative} includes \"{included}\", which {why}")
                continue
            other = owner(included)
            if other is None or other in reach[library]:
                continue
            problems.append(f"{relative} ({library}) includes {included} ({other}), "
                            f"which {library} does not depend on")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} include(s) misspelled or outside the declared dependencies", file=sys.stderr)
        return 1
    print(f"layering: {len(sources)} sources in {len(deps)} libraries stay within their dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
