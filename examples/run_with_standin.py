"""Runs one example against the workstation stand-in, so it can be tried without an instrument.

    python3 examples/run_with_standin.py EXAMPLE [ARGUMENTS...]

EXAMPLE is a Python example or a built C++ one (examples/cpp). Starts the stand-in built with the
project (build/release or build/ci, or the program named by the environment variable
VORLAN_STANDIN), runs the example with the stand-in's address and port followed by ARGUMENTS, and
stops the stand-in when the example ends. The module is looked up beside the stand-in unless
PYTHONPATH already finds it.
"""

import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def stand_in_program():
    if os.environ.get("VORLAN_STANDIN"):
        return pathlib.Path(os.environ["VORLAN_STANDIN"])
    for preset in ("release", "ci"):
        candidate = ROOT / "build" / preset / "examples" / "vorlan_workstation_standin"
        if candidate.exists():
            return candidate
    sys.exit("no workstation stand-in built: run scripts/build first")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    example = pathlib.Path(sys.argv[1])
    if not example.exists():
        example = HERE / sys.argv[1]
    program = stand_in_program()
    env = dict(os.environ)
    module_dir = program.parent.parent / "python"
    env["PYTHONPATH"] = os.pathsep.join(p for p in (env.get("PYTHONPATH"), str(module_dir)) if p)
    with subprocess.Popen([str(program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as stand_in:
        try:
            words = stand_in.stdout.readline().split()
            if words[:2] != ["listening", "on"] or len(words) != 4:
                sys.exit("the stand-in did not start")
            address, port = words[2], words[3]
            print(f"workstation stand-in at {address}:{port}", flush=True)
            # A Python example runs under this interpreter, a built one (examples/cpp) by itself.
            program_line = [sys.executable, str(example)] if example.suffix == ".py" else [str(example)]
            command = [*program_line, address, port, *sys.argv[2:]]
            return subprocess.run(command, env=env, timeout=120).returncode
        finally:
            stand_in.stdin.close()  # the stand-in stops when its input closes
            stand_in.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
