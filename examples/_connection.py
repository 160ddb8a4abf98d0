"""What every example shares: the workstation's address from the command line, and a connection."""

import argparse
import sys

import _vorlan_link as vl


def arguments(description, extra=None):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("host", help="the workstation's IP address or host name")
    parser.add_argument("port", nargs="?", default="1994", help="its port (default 1994)")
    if extra:
        extra(parser)
    return parser.parse_args()


def connect(host, port):
    """A connected client; the script ends with the reason when the workstation cannot be reached."""
    link = vl.VorlanLink(host, port)
    error = link.connect()
    if error:  # an ErrorObject is true when something went wrong
        sys.exit(f"cannot connect to {host}:{port}: {error.get_message_formatted()}")
    return link
