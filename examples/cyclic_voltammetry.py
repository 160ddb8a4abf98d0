"""Runs a cyclic voltammetry, prints its live rows as they arrive and saves the result as XML.

    python3 cyclic_voltammetry.py HOST [PORT] [--output cv.xml]
"""

import sys

import _vorlan_link as vl
from _connection import arguments, connect

args = arguments(__doc__, lambda p: p.add_argument("--output", default="cv.xml", help="the measurement file"))
link = connect(args.host, args.port)

# Live data arrive on the client's callback thread while do_job waits: first the header naming the
# columns, then rows in batches.
H = vl.VorlanLinkEventHandler
link.set_event_handler(H.make_live_data_header_event_handler(
    lambda header, job_info: print("columns:", [c.get_dimension() for c in header.get_columns()])))
link.set_event_handler(H.make_live_data_rows_event_handler(
    lambda rows: [print("row:", ", ".join(f"{v:.6g}" for v in row)) for row in rows]))

job = vl.meas.CvJob(
    start_value=0.0, first_vertex=0.5, second_vertex=-0.5, end_value=0.0, scan_rate=0.1, output_data_rate=10.0,
    num_cycles=1.0, autorange=True, current_range=0.001, turn_limit_check=False, upper_turn_boundary=0.0,
    lower_turn_boundary=0.0, step_height=0.0, ir_drop=0.0, meta_data={"sample": "example cell"})

error = link.do_job(job)  # blocks until the workstation reports the job done
if error:
    sys.exit(f"the job failed: {error.get_message_formatted()}")

dataset = link.get_job_result_data(job)
if isinstance(dataset, vl.ErrorObject):
    sys.exit(f"no result: {dataset.get_message_formatted()}")
print(f"result: {dataset.get_row_count()} rows of {', '.join(dataset.get_dc_dimensions())}")

error = vl.xml.VXmlExporter("cyclic_voltammetry.py", "1").save_as_file_standalone(dataset, args.output)
if error:
    sys.exit(f"cannot save: {error.get_message_formatted()}")
print(f"saved to {args.output}")
link.disconnect()
