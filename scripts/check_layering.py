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

An include is read as the preprocessor reads it: without a blank before its name, across a
backslash-newline, with a comment inside the directive or spelled "%:include" (and #include_next and
#import alike). A quoted include is written in one form only, `#include "path"` on a line of its own,
which the configure step's search reads as well.

Every include of a header of src/ is spelled in quotes as its path below src/, and every quoted
include names such a header: the check, and the configure step's search for detail/ headers that a
public header pulls in, read includes that way, so an include spelled any other way would slip past
both. Refused: a quoted include that is no file below src/ (another library's header goes in angle
brackets), one with a "." or ".." step, one that the compiler would find beside the including file
before it looks in src/, one of a hidden file or a file of the build (which the check does not
read), a header of src/ included in angle brackets, and an include whose name a macro computes.
"""

import re
import sys
from collections import Counter
from pathlib import Path, PurePosixPath

# An include directive as the preprocessor reads it once lines are spliced and comments are gone:
# "#" or its "%:" spelling, any blanks, the directive's name, and its operand.
DIRECTIVE = re.compile(r'^[ \t]*(?:#|%:)[ \t]*(include|include_next|import)(?![A-Za-z0-9_])[ \t]*(.*)$', re.MULTILINE)
# The one spelling of a quoted include that the configure step's search reads too: the directive
# on a line of its own, a blank before the name.
PLAIN_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
RAW_STRING = re.compile(r'(?<![A-Za-z0-9_])(?:u8|u|U|L)?R"([^()\\ \t\n]{0,16})\(')


def without_comments(text):
    """The text as the preprocessor's directives see it: backslash-newlines spliced, each comment
    replaced by a blank and each raw string literal by an empty one (keeping their line breaks), the
    other string and character literals kept as they are (a quoted include's name is one)."""
    text = text.replace("\\\r\n", "").replace("\\\n", "")
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            out.append(" ")
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", i, end))
            i = end
        elif (raw := RAW_STRING.match(text, i)) is not None:
            end = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if end < 0 else end + len(raw.group(1)) + 2
            # The only literal that spans lines: what it holds is no directive.
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            end = i + 1
            while end < n and text[end] not in (text[i], "\n"):
                end += 2 if text[end] == "\\" else 1
            out.append(text[i:end + 1])
            i = end + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def includes(text):
    """Each include directive of the text as (form, name, plain): form is '"' or '<' with the name
    between the quotes or brackets, or None for an include whose name a macro computes (the whole
    operand); plain tells whether a quoted one is written as the configure step reads it."""
    plain = Counter(PLAIN_INCLUDE.findall(text))
    for directive, operand in DIRECTIVE.findall(without_comments(text)):
        operand = operand.strip()
        close = {'"': '"', "<": ">"}.get(operand[:1])
        end = operand.find(close, 1) if close else -1
        if end < 0:
            yield None, f"#{directive} {operand}", False
            continue
        name = operand[1:end]
        written_plainly = directive == "include" and plain[name] > 0
        if written_plainly:
            plain[name] -= 1
        yield operand[0], name, written_plainly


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
        if path.is_file() and read_by_the_check(PurePosixPath(path.relative_to(src).as_posix())):
            yield path


def read_by_the_check(relative):
    """Whether the file at `relative` below src/ is one the check reads: all but the build's own files
    and hidden ones (or those in a hidden folder)."""
    if any(part.startswith(".") for part in relative.parts):
        return False
    return relative.name != "CMakeLists.txt" and relative.suffix != ".cmake"


def spelling_problem(src, path, included):
    """Why the quoted include of `included` in the file `path` is not spelled from src/, or None."""
    steps = included.split("/")
    if "." in steps or ".." in steps or "" in steps or "\\" in included:
        return "is not a plain path below src/"
    if not (src / included).is_file():
        return "names no header of src/ (spell it from src/, or put another library's header in <>)"
    if not read_by_the_check(PurePosixPath(included)):
        return "names a hidden file or a file of the build, which the check does not read"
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
        for form, included, plain in includes(text):
            if form is None:
                problems.append(f"{relative} has \"{included}\", an include whose name a macro computes: "
                                "spell the header in quotes as its path below src/")
                continue
            if form == "<":
                if (src / included).is_file():
                    problems.append(f"{relative} includes <{included}>: a header of src/ is included in quotes")
                continue
            if (why := spelling_problem(src, path, included)) is not None:
                problems.append(f"{relative} includes \"{included}\", which {why}")
                continue
            if not plain:
                problems.append(f"{relative} includes \"{included}\" in another form than "
                                f"#include \"{included}\" on a line of its own, the one the configure step reads")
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
