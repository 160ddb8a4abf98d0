"""Measures an impedance spectrum over a generated frequency range and prints each point live.

    python3 impedance_spectrum.py HOST [PORT]
"""

import sys

import _vorlan_link as vl
from _connection import arguments, connect

args = arguments(__doc__)
link = connect(args.host, args.port)


def show(row):
    # One list per impedance the header announced, each holding that impedance's columns.
    for impedance in row.get_impedances():
        print("impedance:", ", ".join(f"{v:.6g}" for v in impedance))


link.set_event_handler(vl.VorlanLinkEventHandler.make_live_data_row_eis_event_handler(show))

job = vl.meas.EisGenerateJob(
    bias=0.0, min_frequency=100.0, max_frequency=1e5, start_frequency=1e4, points_per_decade_upper=5,
    points_per_decade_lower=5, pre_duration=0.1, pre_waves=1, meas_duration=0.5, meas_waves=3, amplitude=0.01)
error = link.do_job(job)
if error:
    sys.exit(f"the job failed: {error.get_message_formatted()}")

spectrum = link.get_job_result_data(job)
if isinstance(spectrum, vl.ErrorObject):
    sys.exit(f"no result: {spectrum.get_message_formatted()}")
print(f"result: {spectrum.get_row_count()} points at", ", ".join(f"{f:g} Hz" for f in spectrum.get_frequencies()))
link.disconnect()
