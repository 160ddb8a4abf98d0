"""The layering check on small source trees of its own: what it lets through and what it refuses."""

import contextlib
import importlib.util
import io
import pathlib
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layering.py"
_spec = importlib.util.spec_from_file_location("check_layering", SCRIPT)
check_layering = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layering)

# Two libraries: low (folder low/) and high (folder high/, with high/detail/), high above low.
TABLE = """library vl_low
source vl_low low/codec.cpp
dir vl_low low
library vl_high
dep vl_high vl_low
source vl_high high/session.cpp
source vl_high high/detail/queue.cpp
dir vl_high high
"""

# The files every case starts from, all spelled as they should be.
TREE = {
    "low/codec.hpp": "#pragma once\n#include <string>\n",
    "low/codec.cpp": '#include "low/codec.hpp"\n\n#include <vector>\n',
    "high/session.hpp": '#pragma once\n#include "low/codec.hpp"\n',
    "high/session.cpp": '#include "high/session.hpp"\n#include "high/detail/queue.hpp"\n',
    "high/detail/queue.hpp": "#pragma once\n",
    "high/detail/queue.cpp": '#include "high/detail/queue.hpp"\n',
}


def run_check(changes):
    """Runs the check on TREE with `changes` (path -> text) applied; gives its status and messages."""
    with tempfile.TemporaryDirectory() as root:
        root = pathlib.Path(root)
        (root / "subsystems.txt").write_text(TABLE)
        for relative, text in {**TREE, **changes}.items():
            path = root / "src" / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = check_layering.main(["check_layering.py", str(root / "subsystems.txt"), str(root / "src")])
        return status, err.getvalue()


class LayeringCheck(unittest.TestCase):
    def test_a_tree_spelled_from_src_within_its_layers_passes(self):
        self.assertEqual(run_check({}), (0, ""))

    def test_refused_spellings_and_directions(self):
        # (case, file changed, its new text, what the report must name)
        cases = [
            ("parent step to a library above", "low/codec.cpp",
             '#include "low/codec.hpp"\n#include "../high/session.hpp"\n', '"../high/session.hpp"'),
            ("parent step within the library", "high/detail/queue.cpp",
             '#include "../session.hpp"\n', '"../session.hpp"'),
            ("public header naming a detail header beside it", "high/session.hpp",
             '#pragma once\n#include "detail/queue.hpp"\n', '"detail/queue.hpp"'),
            ("current-folder step", "high/session.cpp", '#include "./session.hpp"\n', '"./session.hpp"'),
            ("current-folder step inside a path from src", "high/session.cpp",
             '#include "high/./session.hpp"\n', '"high/./session.hpp"'),
            ("doubled slash", "high/session.cpp", '#include "high//session.hpp"\n', '"high//session.hpp"'),
            ("absolute path", "high/session.cpp", '#include "/usr/include/stdio.h"\n', '"/usr/include/stdio.h"'),
            ("another library's header in quotes", "low/codec.cpp",
             '#include "low/codec.hpp"\n#include "gtest/gtest.h"\n', '"gtest/gtest.h"'),
            ("a header of src in angle brackets", "high/session.cpp",
             '#include <high/detail/queue.hpp>\n', "<high/detail/queue.hpp>"),
            ("a header of src in angle brackets against the layers", "low/codec.cpp",
             '#include <high/session.hpp>\n', "<high/session.hpp>"),
            ("a path from src shadowed by a file beside the includer", "high/session.cpp",
             '#include "low/codec.hpp"\n', "found beside the including file first"),
            ("an include against the layers", "low/codec.cpp",
             '#include "high/session.hpp"\n', "which vl_low does not depend on"),
            # What the compiler pulls in is read whatever its name.
            ("an include against the layers in an .ipp", "low/detail/codec_impl.ipp",
             '#include "high/session.hpp"\n', "which vl_low does not depend on"),
            ("parent steps in an .ipp", "low/detail/codec_impl.ipp",
             '#include "../../high/session.hpp"\n', '"../../high/session.hpp"'),
            ("an include against the layers in a header without a suffix", "low/tables",
             '#include "high/session.hpp"\n', "which vl_low does not depend on"),
            ("a header of src in angle brackets in an .inl", "low/codec.inl",
             '#include <high/session.hpp>\n', "<high/session.hpp>"),
            # However the directive is written, the compiler reads the same include.
            ("an include against the layers without a blank", "low/codec.hpp",
             '#pragma once\n#include"high/session.hpp"\n', "which vl_low does not depend on"),
            ("a header of src in angle brackets without a blank", "low/codec.cpp",
             '#include<high/session.hpp>\n', "<high/session.hpp>"),
            ("an include against the layers across a line splice", "low/codec.cpp",
             '#include \\\n  "high/session.hpp"\n', "which vl_low does not depend on"),
            ("an include against the layers with a comment in the directive", "low/codec.cpp",
             '#/* the codec needs */include /* this */ "high/session.hpp"\n', "which vl_low does not depend on"),
            ("an include against the layers spelled with %:", "low/codec.cpp",
             '%:include "high/session.hpp"\n', "which vl_low does not depend on"),
            ("an include_next against the layers", "low/codec.cpp",
             '#include_next "high/session.hpp"\n', "which vl_low does not depend on"),
            # Within the layers too, a quoted include has the one form the configure step reads,
            # which would otherwise miss a detail header a public header pulls in.
            ("a detail header in a public header without a blank", "high/session.hpp",
             '#pragma once\n#include"high/detail/queue.hpp"\n', "another form than"),
            ("a header across a line splice within the layers", "high/session.cpp",
             '#include \\\n"high/session.hpp"\n', "another form than"),
            ("a header with a comment in the directive within the layers", "high/session.cpp",
             '# /* the queue */ include "high/detail/queue.hpp"\n', "another form than"),
            ("a header spelled with %: within the layers", "high/session.cpp",
             '%:include "high/session.hpp"\n', "another form than"),
            ("a header by include_next within the layers", "high/session.cpp",
             '#include_next "high/session.hpp"\n', "another form than"),
            ("an include whose name a macro computes", "low/codec.cpp",
             '#define SESSION "high/session.hpp"\n#include SESSION\n', "#include SESSION"),
            ("an include of a hidden file, which is not read", "low/codec.cpp",
             '#include "low/.codec_impl.hpp"\n', '"low/.codec_impl.hpp"'),
        ]
        for name, relative, text, named in cases:
            with self.subTest(name):
                changes = {relative: text}
                if name.startswith("a path from src shadowed"):
                    changes["high/low/codec.hpp"] = "#pragma once\n"
                if name.startswith("an include of a hidden file"):
                    changes["low/.codec_impl.hpp"] = '#include "high/session.hpp"\n'
                status, report = run_check(changes)
                self.assertEqual(status, 1, report)
                self.assertIn(relative, report)
                self.assertIn(named, report)

    def test_the_builds_own_and_hidden_files_are_not_read(self):
        upward = '# include "high/session.hpp" is what the sources must not do\n'
        status, report = run_check({"CMakeLists.txt": upward, "low/CMakeLists.txt": upward,
                                    "low/sources.cmake": upward, "low/.codec.cpp.swp": upward,
                                    ".cache/low/codec.hpp": '#include "high/session.hpp"\n'})
        self.assertEqual((status, report), (0, ""))

    def test_includes_in_comments_and_literals_are_not_read(self):
        text = ('#include "low/codec.hpp"\n'
                '// #include "high/session.hpp"\n'
                '/* #include "high/session.hpp"\n'
                '   #include "high/session.hpp" */\n'
                'const char* shown = "#include \\"high/session.hpp\\"";\n'
                'const char* raw = R"(\n#include "high/session.hpp"\n)";\n')
        self.assertEqual(run_check({"low/codec.cpp": text}), (0, ""))

    def test_system_and_other_library_headers_in_angle_brackets_pass(self):
        status, report = run_check({"low/codec.cpp": '#include "low/codec.hpp"\n#include <boost/json.hpp>\n'
                                                     "#include <string>\n"})
        self.assertEqual((status, report), (0, ""))


if __name__ == "__main__":
    unittest.main()
