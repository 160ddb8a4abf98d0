"""The module in a process it does not own: the host's programs inherit none of its connections, its
diagnostics never hold a call when the host's standard streams are full pipes, sub-interpreters are
refused without breaking the main interpreter, and texts do not follow the host's locale.

Each case that changes the process (its locale, its streams, its interpreters) runs in a fresh
interpreter of its own."""

import json
import locale
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import textwrap
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

from client_helpers import IDENTITY, LIMIT, WorkstationCase, bounded

REFUSAL = "ImportError: module _vorlan_link does not support loading in subinterpreters"


def run_script(script, *arguments, env=None, **popen):
    """Runs `script` in a fresh interpreter; its exit status, or None when it did not end within the
    limit (it is killed then)."""
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(script), *arguments],
                             env=env if env is not None else os.environ.copy(), **popen)
    try:
        return child.wait(timeout=LIMIT * 2)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return None


def script_result(test, script, *arguments, env=None, **popen):
    """The JSON object that `script` writes to the file named by its first argument."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "result.json")
        status = run_script(script, path, *arguments, env=env, **popen)
        test.assertIsNotNone(status, "the script did not end within %s s" % (LIMIT * 2))
        test.assertEqual(status, 0, "the script failed")
        with open(path) as result:
            return json.load(result)


# The locales of the cases below: the machine's, or made for this run where it lacks one (then
# LOCPATH names the folder they are in, for the scripts that use them).
LOCALES = ("de_DE.UTF-8", "tr_TR.UTF-8", "tr_TR.ISO-8859-9")
_made_locales = None


def _installed(name, env=None):
    check = "import locale, sys\ntry:\n    locale.setlocale(locale.LC_ALL, sys.argv[1])\nexcept locale.Error:\n" \
            "    sys.exit(1)\n"
    return subprocess.run([sys.executable, "-c", check, name], env=env, timeout=LIMIT).returncode == 0


def locale_env(name):
    """The environment in which `name` can be switched to, or None when this machine cannot have it."""
    global _made_locales
    env = os.environ.copy()
    if _installed(name, env):
        return env
    if _made_locales is None:
        _made_locales = tempfile.TemporaryDirectory()
        for each in LOCALES:
            language, charmap = each.split(".")
            subprocess.run(["localedef", "-c", "-i", language, "-f", charmap, os.path.join(_made_locales.name, each)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=LIMIT * 2, check=False)
    env["LOCPATH"] = _made_locales.name
    return env if _installed(name, env) else None


class SubInterpreters(unittest.TestCase):
    """A sub-interpreter of either kind is refused with the module's own message, and the main
    interpreter imports and uses the module whichever imported first."""

    SCRIPT = """
        import json, os, sys
        path, kind, order = sys.argv[1:]

        def in_main():
            try:
                import _vorlan_link
                return "ok" if _vorlan_link.ErrorObject is not None else "no classes"
            except BaseException as raised:
                return type(raised).__name__ + ": " + str(raised)

        def in_sub():
            report = path + ".sub"
            code = (
                "try:\\n"
                "    import _vorlan_link\\n"
                "    outcome = 'imported'\\n"
                "except BaseException as raised:\\n"
                "    outcome = type(raised).__name__ + ': ' + str(raised)\\n"
                "with open(%r, 'w') as out:\\n"
                "    out.write(outcome)\\n" % report)
            if kind == "legacy":
                import _testcapi
                _testcapi.run_in_subinterp(code)
            else:
                try:
                    import _interpreters as interpreters
                except ImportError:
                    import _xxsubinterpreters as interpreters
                interpreter = interpreters.create()
                try:
                    interpreters.run_string(interpreter, code)
                finally:
                    interpreters.destroy(interpreter)
            with open(report) as result:
                return result.read()

        outcome = {}
        if order == "main-first":
            outcome["main"] = in_main()
        outcome["sub"] = in_sub()
        outcome["main after"] = in_main()
        with open(path, "w") as out:
            json.dump(outcome, out)
    """

    @staticmethod
    def available(kind):
        try:
            if kind == "legacy":
                import _testcapi
                return hasattr(_testcapi, "run_in_subinterp")
            try:
                import _interpreters  # noqa: F401
            except ImportError:
                import _xxsubinterpreters  # noqa: F401
            return True
        except ImportError:
            return False

    def test_are_refused_and_leave_the_main_interpreter_working(self):
        ran = 0
        for kind in ("legacy", "isolated"):
            if not self.available(kind):
                continue
            for order in ("sub-first", "main-first"):
                with self.subTest(kind=kind, order=order):
                    ran += 1
                    outcome = script_result(self, self.SCRIPT, kind, order)
                    self.assertEqual(outcome["sub"], REFUSAL)
                    self.assertEqual(outcome["main after"], "ok")
                    if order == "main-first":
                        self.assertEqual(outcome["main"], "ok")
        if ran == 0:
            self.skipTest("this interpreter offers no sub-interpreters")


class LocaleIndependentTexts(unittest.TestCase):
    """Texts of settings and errors read the same whatever locale another part of the host chose."""

    SETTINGS = """
        import json, sys
        import _vorlan_link as vl, vorlan_test_companion as companion
        companion.set_global_cpp_locale(sys.argv[2])
        texts = [vl.Setting(1234567).as_string(), vl.Setting(2.5).as_string(), vl.Setting(1234567.0).as_string(),
                 str(vl.Setting(-2.25)), str(vl.SettingsSet([("level", 0.125)])["level"])]
        with open(sys.argv[1], "w") as out:
            json.dump({"texts": texts}, out)
    """

    ERRORS = """
        import json, locale, sys
        import _vorlan_link as vl, vorlan_test_companion as companion
        locale.setlocale(locale.LC_ALL, sys.argv[2])
        error = companion.make_error(vl.ErrorCodeEnum.UNKNOWN_ERR, "{0:F} {0:G} {1:E} {2:X}",
                                     [float("inf"), 12345.678, 255])
        try:
            shown = [str(error), error.get_message_formatted()]
        except BaseException as raised:
            shown = [type(raised).__name__ + ": " + str(raised)]
        with open(sys.argv[1], "w") as out:
            json.dump({"shown": shown}, out)
    """

    def test_setting_texts_ignore_the_global_cpp_locale(self):
        env = locale_env("de_DE.UTF-8")
        if env is None:
            self.skipTest("locale de_DE.UTF-8 cannot be had on this machine")
        outcome = script_result(self, self.SETTINGS, "de_DE.UTF-8", env=env)
        self.assertEqual(outcome["texts"], ["1234567", "2.5", "1.23457e+06", "-2.25", "0.125"])

    def test_upper_case_number_formats_of_errors_stay_ascii(self):
        ran = 0
        for name in ("tr_TR.UTF-8", "tr_TR.ISO-8859-9"):
            env = locale_env(name)
            if env is None:
                continue
            with self.subTest(locale=name):
                ran += 1
                outcome = script_result(self, self.ERRORS, name, env=env)
                self.assertEqual(outcome["shown"], ["INF INF 1.234568E+04 FF"] * 2)
        if ran == 0:
            self.skipTest("no Turkish locale can be had on this machine")


class FullStandardStreams(unittest.TestCase):
    """A host whose standard output and standard error are pipes that nobody reads: the library's
    diagnostics hold up neither a request, nor a job, nor a disconnect."""

    SCRIPT = """
        import json, os, sys
        import _vorlan_link as vl, vorlan_test_companion as companion
        identity = json.loads(sys.argv[2])
        # Both pipes full before the library writes a line (through a non-blocking open of the
        # script's own, so that it does not wait itself).
        for stream in (1, 2):
            own = os.open("/proc/self/fd/%d" % stream, os.O_WRONLY | os.O_NONBLOCK)
            try:
                while True:
                    os.write(own, b"f" * 512)
            except BlockingIOError:
                pass
            finally:
                os.close(own)
        workstation = companion.ScriptedWorkstation()
        # Ahead of the answer: frames the client cannot read (a line each on standard error) and
        # messages of a type it does not know (a line each on standard output).
        noise = ["not json", '{"type": "NOISE"}']
        workstation.reply_behind_noise("/id", {"workstation": identity}, noise, 200)
        workstation.run_jobs("")
        client = vl.VorlanLink(workstation.address, str(workstation.port))
        # Long enough for a loaded machine: an answer held behind a waiting diagnostic still comes late.
        client.set_request_timeout(10.0)
        outcome = {"connect": str(client.connect())}
        info = client.get_workstation_info()
        outcome["serial"] = info.serial_number if isinstance(info, vl.WorkstationInfo) else str(info)
        outcome["job"] = str(client.do_job(vl.meas.OcvJob(1.0, 10.0)))
        client.disconnect()
        outcome["disconnected"] = True
        workstation.stop()
        with open(sys.argv[1], "w") as out:
            json.dump(outcome, out)
    """

    def test_hold_up_no_call(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "result.json")
            child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(self.SCRIPT), path, json.dumps(IDENTITY)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=os.environ.copy())
            try:
                # Nobody reads the pipes until the script has ended.
                status = child.wait(timeout=LIMIT * 2)
            except subprocess.TimeoutExpired:
                status = None
                child.kill()
                child.wait()
            errors = child.stderr.read().decode(errors="replace")
            child.stdout.close()
            child.stderr.close()
            self.assertIsNotNone(status, "the script still waited for its standard streams")
            self.assertEqual(status, 0, errors[-2000:])
            with open(path) as result:
                outcome = json.load(result)
        self.assertEqual(outcome, {"connect": "no error occoured", "serial": IDENTITY["serial_number"],
                                   "job": "no error occoured", "disconnected": True})


class ExecutedPrograms(WorkstationCase):
    """A program that the script starts while connected inherits nothing of the connection."""

    LISTING = ["ls", "-l", "/proc/self/fd/"]

    def client_socket(self):
        """The link text ("socket:[...]") of this process's end of the connection to the workstation."""
        port = int(self.workstation.port)
        for name in os.listdir("/proc/self/fd"):
            fd = int(name)
            try:
                target = os.readlink("/proc/self/fd/%d" % fd)
            except OSError:
                continue
            if not target.startswith("socket:"):
                continue
            try:
                with socket.socket(fileno=os.dup(fd)) as peer:
                    if peer.type == socket.SOCK_STREAM and peer.getpeername()[1] == port:
                        return target
            except OSError:
                continue
        return None

    def listing_by(self, start):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "listing")
            with open(path, "w") as out:
                start(out, path)
            with open(path) as listing:
                return listing.read()

    def test_does_not_inherit_the_connection(self):
        client = self.client()
        connection = self.client_socket()
        self.assertIsNotNone(connection, "the client's socket was not found")
        starts = {
            "subprocess with close_fds=False": lambda out, path: subprocess.run(self.LISTING, stdout=out,
                                                                                close_fds=False, timeout=LIMIT),
            "os.system": lambda out, path: os.system("ls -l /proc/self/fd/ > " + shlex.quote(path)),
            "os.posix_spawn": lambda out, path: os.waitpid(
                os.posix_spawnp("ls", self.LISTING, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, out.fileno(), 1)]),
                0),
        }
        for name, start in starts.items():
            with self.subTest(start=name):
                listing = self.listing_by(start)
                self.assertIn("/proc/", listing, "the listing did not run")
                self.assertNotIn(connection, listing)
        bounded(client.disconnect)


if __name__ == "__main__":
    unittest.main()
