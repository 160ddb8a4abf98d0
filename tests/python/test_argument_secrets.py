"""The password stays out of argument errors: a call that takes a password and is given an argument
it cannot convert raises TypeError naming the argument at fault, every other binding of the module
names the types given, and neither the text, the repr, the arguments, the chain nor a formatted
traceback of that error holds the password or the base64 of user and password. The same holds for
the errors of a connect the workstation refuses."""

import base64
import contextlib
import enum
import os
import pydoc
import socket
import tempfile
import threading
import traceback
import types
import unittest

import _vorlan_link as vl
from client_helpers import LIMIT, bounded

USER = "operator"
PASSWORD = "Zq8-tulip-secret"
# A password without a UTF-8 form is itself the argument at fault; what is not the surrogate must not show.
UNENCODABLE = "Zq8-\udcff-tulip-secret"
TOKEN = base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
SECRETS = (PASSWORD, TOKEN, "tulip-secret")


class Subclassed(vl.VorlanLink):
    pass


def client_cases(cls):
    name = cls.__name__
    return [
        (name + ": port as an int", lambda: cls("h", 1994, 0, USER, PASSWORD), "port"),
        (name + ": port as an int, by keyword",
         lambda: cls("h", port=1994, http_user=USER, http_password=PASSWORD), "port"),
        (name + ": all by keyword, port wrong",
         lambda: cls(hostname="h", port=1994, flags=0, http_user=USER, http_password=PASSWORD), "port"),
        (name + ": flags as text", lambda: cls("h", "1994", "1", USER, PASSWORD), "flags"),
        (name + ": flags as text, by keyword",
         lambda: cls("h", flags="USE_SSL", http_user=USER, http_password=PASSWORD), "flags"),
        (name + ": negative flags", lambda: cls("h", "1994", -1, USER, PASSWORD), "flags"),
        (name + ": flags beyond 32 bits", lambda: cls("h", "1994", 2 ** 32, USER, PASSWORD), "flags"),
        (name + ": flags as a float", lambda: cls("h", "1994", 1.0, USER, PASSWORD), "flags"),
        (name + ": hostname None", lambda: cls(None, "1994", 0, USER, PASSWORD), "hostname"),
        (name + ": user None", lambda: cls("h", "1994", 0, None, PASSWORD), "http_user"),
        (name + ": password without a UTF-8 form", lambda: cls("h", "1994", 0, USER, UNENCODABLE), "http_password"),
        (name + ": password as a list", lambda: cls("h", "1994", 0, USER, [PASSWORD]), "http_password"),
        (name + ": a misspelt keyword", lambda: cls("h", http_user=USER, http_pasword=PASSWORD), "http_pasword"),
        (name + ": one argument too many", lambda: cls("h", "1994", 0, USER, PASSWORD, PASSWORD), "at most 5"),
        (name + ": the password twice", lambda: cls("h", "1994", 0, USER, PASSWORD, http_password=PASSWORD),
         "http_password"),
        (name + ": no hostname", lambda: cls(port="1994", http_user=USER, http_password=PASSWORD), "hostname"),
    ]


def setter_cases():
    client = vl.VorlanLink("h")
    raising = vl.VorlanLinkExc("h")
    setter = vl.VorlanLink.set_http_authentication_info
    return [
        ("set_http_authentication_info: user as an int", lambda: client.set_http_authentication_info(7, PASSWORD),
         "http_user"),
        ("set_http_authentication_info: user None, by keyword",
         lambda: client.set_http_authentication_info(http_user=None, http_password=PASSWORD), "http_user"),
        ("set_http_authentication_info: password without a UTF-8 form",
         lambda: client.set_http_authentication_info(USER, UNENCODABLE), "http_password"),
        ("set_http_authentication_info: on the raising client",
         lambda: raising.set_http_authentication_info(7, PASSWORD), "http_user"),
        ("set_http_authentication_info: no user",
         lambda: client.set_http_authentication_info(http_password=PASSWORD), "http_user"),
        ("set_http_authentication_info: a misspelt keyword",
         lambda: client.set_http_authentication_info(USER, http_passwd=PASSWORD), "http_passwd"),
        ("set_http_authentication_info: one argument too many",
         lambda: client.set_http_authentication_info(USER, PASSWORD, PASSWORD), "at most 2"),
        ("set_http_authentication_info: self of another class", lambda: setter(object(), USER, PASSWORD), "self"),
    ]


def settings_cases():
    """A setting may be the workstation's own password; its calls are overloaded, so the refusal names
    the types given."""
    settings = vl.SettingsSet()

    def set_item():
        settings[7] = PASSWORD

    cases = [
        ("Setting with a second value", lambda: vl.Setting(PASSWORD, PASSWORD), "(str, str)"),
        ("Setting.assign_string with a second value", lambda: vl.Setting().assign_string(PASSWORD, 1), "(str, int)"),
        ("Setting.assign_int with the password", lambda: vl.Setting().assign_int(PASSWORD), "(str)"),
        ("Setting.assign_bool with the password", lambda: vl.Setting().assign_bool(PASSWORD), "(str)"),
        ("Setting.assign_double with the password", lambda: vl.Setting().assign_double(PASSWORD), "(str)"),
        ("SettingsSet with a key that is not text", lambda: vl.SettingsSet([(7, PASSWORD)]), "(list)"),
        ("SettingsSet item with a key that is not text", set_item, "(int, str)"),
    ]
    # The settings a script has at hand as a dict or as pairs, given where a SettingsSet belongs.
    for cls in (vl.VorlanLink, vl.VorlanLinkExc):
        client = cls("h")
        for given, value in (("a dict", {"http_password": PASSWORD}), ("pairs", [("http_password", PASSWORD)])):
            name = "%s.update_settings with %s" % (cls.__name__, given)
            cases += [
                (name, lambda c=client, v=value: c.update_settings(v), "(%s)" % type(value).__name__),
                (name + ", by keyword", lambda c=client, v=value: c.update_settings(settings=v),
                 "'settings'=%s" % type(value).__name__),
            ]
    return cases


def every_text_of(error):
    """Everything a script, a log or a bug report could show of an exception."""
    texts = [str(error), repr(error), repr(error.args), "".join(traceback.format_exception(error))]
    texts += [repr(linked) for linked in (error.__cause__, error.__context__)]
    return texts


class ArgumentErrorsShowNoSecret(unittest.TestCase):
    def test_every_refused_call_names_its_argument_and_shows_no_secret(self):
        cases = client_cases(vl.VorlanLink) + client_cases(vl.VorlanLinkExc) + client_cases(Subclassed)
        cases += setter_cases() + settings_cases()
        for name, call, argument in cases:
            with self.subTest(name):
                with self.assertRaises(TypeError) as raised:
                    call()
                error = raised.exception
                self.assertIn(argument, str(error))
                self.assertIsNone(error.__cause__)
                self.assertIsNone(error.__context__)
                for text in every_text_of(error):
                    for secret in SECRETS:
                        self.assertNotIn(secret, text)

    def test_the_error_says_what_the_argument_takes_and_the_accepted_signature(self):
        with self.assertRaises(TypeError) as raised:
            vl.VorlanLink("h", 1994, 0, USER, PASSWORD)
        text = str(raised.exception)
        self.assertIn("argument 'port' must be str, bytes or bytearray, not int", text)
        self.assertIn("http_password: str = ''", text)
        self.assertIn("not shown", text)
        with self.assertRaises(TypeError) as raised:
            vl.VorlanLinkExc("h", "1994", 1.5, USER, PASSWORD)
        self.assertIn("argument 'flags' must be an integer, not float", str(raised.exception))
        with self.assertRaises(TypeError) as raised:
            vl.VorlanLink("h").set_http_authentication_info(7, PASSWORD)
        self.assertIn("argument 'http_user' must be str, bytes or bytearray, not int", str(raised.exception))

    def test_an_error_raised_while_another_is_handled_hides_neither(self):
        try:
            raise KeyError("the script's own")
        except KeyError:
            with self.assertRaises(TypeError) as raised:
                vl.VorlanLink("h", 1994, 0, USER, PASSWORD)
        self.assertIsInstance(raised.exception.__context__, KeyError)
        for text in every_text_of(raised.exception):
            for secret in SECRETS:
                self.assertNotIn(secret, text)

    def test_calls_that_fit_still_work(self):
        client = vl.VorlanLink(b"h", bytearray(b"1994"), True, USER, PASSWORD.encode())
        self.assertTrue(client.test_flag(1))
        client = vl.VorlanLinkExc(hostname="h", http_password=PASSWORD)
        client.set_http_authentication_info(http_user=USER, http_password=PASSWORD)
        client.set_http_authentication_info(b"", bytearray())
        self.assertIsInstance(Subclassed("h"), vl.VorlanLink)
        for cls in (vl.VorlanLink, vl.VorlanLinkExc, Subclassed):
            self.assertNotIn(PASSWORD, repr(cls("h", "1994", 0, USER, PASSWORD)))

    def test_help_shows_the_full_signatures(self):
        signature = ("hostname: str, port: str = '1994', flags: typing.SupportsInt | typing.SupportsIndex = 0, "
                     "http_user: str = '', http_password: str = '') -> None")
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls.__name__):
                self.assertEqual(cls.__init__.__name__, "__init__")
                self.assertIn(signature, cls.__init__.__doc__)
                self.assertIn(":param http_password:", cls.__init__.__doc__)
                self.assertIn(signature, pydoc.render_doc(cls))
        doc = vl.VorlanLink.set_http_authentication_info.__doc__
        self.assertTrue(doc.startswith("set_http_authentication_info(self: _vorlan_link.VorlanLink, "
                                       "http_user: str, http_password: str) -> None"))
        self.assertIn("from the workstation's settings", doc)


def every_binding(root=vl):
    """Every function of the module that a script can hand values to, found in the module itself: the
    functions of the module and its submodules, and each of their classes' methods, static methods and
    property setters (nested classes included), as (qualified name, function)."""
    found, seen = [], set()

    def belongs(module_name):
        return isinstance(module_name, str) and (module_name == root.__name__
                                                 or module_name.startswith(root.__name__ + "."))

    def visit(scope, prefix):
        if id(scope) in seen:
            return
        seen.add(id(scope))
        for name, value in list(vars(scope).items()):
            qualified = prefix + name
            if isinstance(value, types.ModuleType):
                if belongs(value.__name__):
                    visit(value, qualified + ".")
            elif isinstance(value, type):
                if belongs(getattr(value, "__module__", None)):
                    visit(value, qualified + ".")
            elif isinstance(value, property):
                if value.fset is not None:
                    found.append((qualified + " (setter)", value.fset))
            elif isinstance(value, staticmethod):
                if isinstance(value.__func__, types.BuiltinFunctionType):
                    found.append((qualified, value.__func__))
            elif isinstance(value, types.BuiltinFunctionType) or type(value).__name__ == "instancemethod":
                found.append((qualified, getattr(scope, name)))

    visit(root, root.__name__ + ".")
    return found


class ShownAsThePassword:
    """A value whose text and repr are the password, as a settings object of the script's own could be."""

    def __repr__(self):
        return PASSWORD

    __str__ = __repr__


# Calls no binding can take: more positional values than any has parameters, or a keyword none has,
# each with the password as text, as bytes, in a dict and in pairs of settings.
REFUSED_CALLS = [
    ("positional", (PASSWORD, {"http_password": PASSWORD}, [("http_password", PASSWORD)], PASSWORD.encode())
     + (PASSWORD,) * 60, {}),
    ("by keyword", (PASSWORD,), {"http_password": PASSWORD, "settings": {"http_password": PASSWORD}}),
]

# Calls with one value that a binding taking any object gets into its own code, which may refuse it.
ONE_VALUE_CALLS = [
    ("a list holding the password", ([PASSWORD],), {}),
    ("pairs of settings", ([("http_password", PASSWORD)],), {}),
    ("a dict of settings", ({"http_password": PASSWORD},), {}),
    ("a value shown as the password", (ShownAsThePassword(),), {}),
]


class EveryBindingHidesTheValuesGiven(unittest.TestCase):
    def test_the_walk_reaches_every_kind_of_binding(self):
        names = {name for name, _ in every_binding()}
        for expected in ("_vorlan_link.VorlanLink.update_settings", "_vorlan_link.Setting.assign_int",
                         "_vorlan_link.SettingsSet.iterator.__next__", "_vorlan_link.add",
                         "_vorlan_link.HardwareSettingsHelper.get_config_for_main_potentiostat",
                         "_vorlan_link.xml.ExportOptions.generator (setter)"):
            self.assertIn(expected, names)

    def test_no_refusal_of_any_binding_shows_a_value(self):
        for name, function in every_binding():
            for kind, args, kwargs in REFUSED_CALLS:
                with self.subTest(binding=name, call=kind):
                    try:
                        result = function(*args, **kwargs)
                    except TypeError as error:
                        for text in every_text_of(error):
                            for secret in SECRETS:
                                self.assertNotIn(secret, text)
                    else:
                        # A comparison gives way to the other operand instead of refusing it.
                        self.assertIs(result, NotImplemented)

    def test_no_binding_that_refuses_a_value_in_its_own_code_shows_it(self):
        for name, function in every_binding():
            for kind, args, kwargs in ONE_VALUE_CALLS:
                with self.subTest(binding=name, call=kind):
                    try:
                        function(*args, **kwargs)
                    except Exception as error:  # whatever a binding's own code raises at such a value
                        for text in every_text_of(error):
                            for secret in SECRETS:
                                self.assertNotIn(secret, text)


def every_enumeration(root=vl):
    """Every enumeration of the module and its submodules, found in the module itself."""
    found, seen = [], set()

    def visit(scope):
        if id(scope) in seen:
            return
        seen.add(id(scope))
        for value in list(vars(scope).values()):
            if isinstance(value, types.ModuleType) and value.__name__.startswith(root.__name__ + "."):
                visit(value)
            elif isinstance(value, type) and issubclass(value, enum.Enum):
                found.append(value)
            elif isinstance(value, type) and getattr(value, "__module__", "").startswith(root.__name__):
                visit(value)

    visit(root)
    return found


class EnumerationsHideTheValuesGiven(unittest.TestCase):
    def test_a_value_that_is_no_members_is_refused_by_its_type_alone(self):
        enumerations = every_enumeration()
        self.assertIn(vl.SettingType, enumerations)
        self.assertIn(vl.ErrorCodeEnum, enumerations)
        for cls in enumerations:
            for given in (PASSWORD, [PASSWORD], {"http_password": PASSWORD}, ShownAsThePassword()):
                with self.subTest(enumeration=cls.__qualname__, given=type(given).__name__):
                    with self.assertRaises(ValueError) as raised:
                        cls(given)
                    self.assertIn("a value of type %s is not a valid %s" % (type(given).__name__, cls.__name__),
                                  str(raised.exception))
                    for text in every_text_of(raised.exception):
                        for secret in SECRETS:
                            self.assertNotIn(secret, text)
            with self.subTest(enumeration=cls.__qualname__, given="its own members"):
                for member in cls:
                    self.assertIs(cls(member.value), member)
            with self.subTest(enumeration=cls.__qualname__, given="too many values"):
                with self.assertRaises(TypeError) as raised:
                    cls._missing_(PASSWORD, PASSWORD)
                self.assertNotIn(PASSWORD, str(raised.exception))


@contextlib.contextmanager
def standard_error_into(sink):
    """Sends what is written to file descriptor 2 into `sink` for the duration of the block."""
    saved = os.dup(2)
    try:
        os.dup2(sink.fileno(), 2)
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


class RefusingPeer:
    """A loopback peer that reads one upgrade request and answers it with 401."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(LIMIT)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with connection:
            connection.settimeout(LIMIT)
            while b"\r\n\r\n" not in self.received and len(self.received) < 65536:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                self.received += chunk
            connection.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    def close(self):
        self.listener.close()
        self.thread.join(LIMIT)


class ConnectErrorsShowNoSecret(unittest.TestCase):
    def test_a_refused_connect_shows_no_secret(self):
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls.__name__), tempfile.TemporaryFile() as sink:
                peer = RefusingPeer()
                self.addCleanup(peer.close)
                client = cls("127.0.0.1", str(peer.port), 0, USER, PASSWORD)
                self.addCleanup(client.disconnect)
                with standard_error_into(sink):
                    if cls is vl.VorlanLinkExc:
                        with self.assertRaises(vl.VorlanLinkException) as raised:
                            bounded(client.connect, client)
                        error = raised.exception.error
                        texts = every_text_of(raised.exception)
                    else:
                        error = bounded(client.connect, client)
                        texts = []
                peer.close()
                self.assertIn(("Authorization: Basic " + TOKEN).encode(), peer.received)
                self.assertTrue(error)
                sink.seek(0)
                texts += [str(error), repr(error), error.get_message_formatted(), repr(error.get_message_parameters()),
                          repr(client), sink.read().decode(errors="replace")]
                for text in texts:
                    for secret in SECRETS:
                        self.assertNotIn(secret, text)


if __name__ == "__main__":
    unittest.main()
