"""Switches a potentiostat on and reads its state back.

    python3 switch_on.py HOST [PORT] [--potentiostat MAIN:1:POT]
"""

import sys

import _vorlan_link as vl
from _connection import arguments, connect

args = arguments(__doc__, lambda p: p.add_argument("--potentiostat", default="MAIN:1:POT"))
link = connect(args.host, args.port)

switch_on = vl.control.SwitchOnJob(args.potentiostat, vl.PotentiostatCoupling.POTENTIOSTATIC, 0.0)
error = link.do_job(switch_on)
if error:
    sys.exit(f"cannot switch on: {error.get_message_formatted()}")
applied = switch_on.get_job_result()
print(f"switched on: bias {applied.applied_bias} V, measured {applied.voltage} V and {applied.current} A")

query = vl.control.GetPotentiostatStateJob(args.potentiostat)
error = link.do_job(query)
if error:
    sys.exit(f"cannot read the state: {error.get_message_formatted()}")
state = query.get_job_result()
print(f"state: switched on {state.switched_on}, coupling {state.coupling.name}, "
      f"current range index {state.current_range_index}")
link.disconnect()
