import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
LIMIT = 180  # seconds; a run takes a few


@unittest.skipUnless(os.environ.get("VORLAN_STANDIN"), "the workstation stand-in is built with the tests")
class Examples(unittest.TestCase):
    """Every example, run the way the README says, against the workstation stand-in."""

    def run_example(self, name, *arguments, cwd):
        done = subprocess.run([sys.executable, str(EXAMPLES / "run_with_standin.py"), name, *arguments],
                              capture_output=True, text=True, timeout=LIMIT, cwd=cwd)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def test_each_example_does_its_job(self):
        with tempfile.TemporaryDirectory() as directory:
            cases = [
                ("discover_and_connect.py", ["--skip-discovery"],
                 ["connected to QN4 QN4-STANDIN-0001 (firmware 1.0.0, protocol 12)", "busy: False"]),
                ("cyclic_voltammetry.py", ["--output", "cv.xml"],
                 ["columns: ['Time', 'Potential', 'Current']", "row: 0, -0.5,", "result: 40 rows of",
                  "saved to cv.xml"]),
                ("impedance_spectrum.py", [], ["impedance:", "result: 6 points at"]),
                ("switch_on.py", [], ["switched on: bias 0.0 V", "state: switched on True, coupling POTENTIOSTATIC"]),
            ]
            for name, arguments, expected in cases:
                with self.subTest(example=name):
                    out = self.run_example(name, *arguments, cwd=directory)
                    for text in expected:
                        self.assertIn(text, out)
            # The file the voltammetry saved opens again with the same rows.
            done = subprocess.run([sys.executable, str(EXAMPLES / "read_saved_file.py"), "cv.xml"],
                                  capture_output=True, text=True, timeout=LIMIT, cwd=directory)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("with 40 rows", done.stdout)
            self.assertIn("Potential: first -0.5, last -0.45, min -0.5, max 0.5", done.stdout)


if __name__ == "__main__":
    unittest.main()
