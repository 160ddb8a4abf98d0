"""Looks for workstations on the local network, then connects to the one given and shows who it is.

    python3 discover_and_connect.py HOST [PORT] [--skip-discovery]
"""

import datetime

import _vorlan_link as vl
from _connection import arguments, connect

args = arguments(__doc__, lambda p: p.add_argument("--skip-discovery", action="store_true",
                                                    help="do not broadcast on the local network"))

if not args.skip_discovery:
    # Discovery asks the local network by UDP broadcast and collects the answers for a while.
    devices = vl.AutoDiscovery(datetime.timedelta(seconds=1)).discover()
    print(f"discovered {len(devices)} workstation(s)")
    for device in devices:
        print(f"  {device.url} via {device.interface_name}")
        # The interface the answer came in on: the follow-up leaves through it, which reaches a
        # workstation behind the second of two link-local adapters too.
        found = vl.VorlanLink(device.ip_address, device.port)
        found.set_destination_host(device.ip_address, device.port, device.interface_name)
        identity = found.id(1.0)
        if not isinstance(identity, vl.ErrorObject):
            print(f"    {identity.model_name} {identity.serial_number}")

link = connect(args.host, args.port)
info = link.get_workstation_info()
if isinstance(info, vl.ErrorObject):
    raise SystemExit(f"no workstation information: {info.get_message_formatted()}")
print(f"connected to {info.model_name} {info.serial_number} (firmware {info.firmware_version}, "
      f"protocol {info.protocol_version})")
status = link.get_workstation_status()
if not isinstance(status, vl.ErrorObject):
    print(f"busy: {status.busy}, up for {status.uptime}")
link.disconnect()
