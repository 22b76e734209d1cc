"""Reads an export of marrowby-admin back with Python's own csv or json
module and prints it in the shape dbf_records.py prints a table, for the
C++ tests to hold against what dbfread reads:

    <record>\t<status>\t<date>\t...\t<comment>[\t<password>]   one line per entry

Exits 1 with the reason on standard error when the export is not what the
format promises: a CSV header line of the export's columns, lines ended by
CR LF, a JSON array of objects with the keys in order and record a number.

Usage: export_records.py csv|json <export file>
"""

import csv
import io
import json
import sys

COLUMNS = ["record", "status", "date", "time", "name", "address", "city", "state",
           "country", "postal", "phone", "email", "fax", "webpage", "comment"]


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def check_columns(columns):
    if columns not in (COLUMNS, COLUMNS + ["password"]):
        fail(f"columns {columns!r}")


def read_csv(data):
    text = data.decode("latin-1")
    if not text.endswith("\r\n") or text.replace("\r\n", "").find("\n") >= 0:
        fail("CSV lines are not ended by CR LF")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check_columns(rows[0])
    return [row for row in rows[1:]]


def read_json(data):
    entries = json.loads(data.decode("ascii"))
    if not isinstance(entries, list):
        fail("not a JSON array")
    rows = []
    for entry in entries:
        check_columns(list(entry.keys()))
        if not isinstance(entry["record"], int):
            fail(f"record {entry['record']!r} is not a number")
        if not all(isinstance(value, str) for key, value in entry.items() if key != "record"):
            fail("a value is not a string")
        rows.append([str(entry["record"])] + [value for key, value in entry.items() if key != "record"])
    return rows


def main(kind, path):
    with open(path, "rb") as export:
        data = export.read()
    rows = read_csv(data) if kind == "csv" else read_json(data)
    for row in rows:
        print("\t".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
