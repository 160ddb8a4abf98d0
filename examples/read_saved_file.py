"""Opens a saved measurement file and prints its columns.

    python3 read_saved_file.py FILE
"""

import sys

import _vorlan_link as vl

if len(sys.argv) != 2:
    sys.exit(__doc__)
imported = vl.xml.VXmlImporter().import_from_file(sys.argv[1])
if isinstance(imported, vl.ErrorObject):
    sys.exit(f"cannot read {sys.argv[1]}: {imported.get_message_formatted()}")
dataset = imported.object
print(f"{type(dataset).__name__} with {dataset.get_row_count()} rows")
for dimension, values in dataset.get_dc_tracks().items():
    print(f"{dimension}: first {values[0]:.6g}, last {values[-1]:.6g}, min {min(values):.6g}, max {max(values):.6g}")
