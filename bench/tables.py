"""Guestbook tables of any size for the benchmarks, and the same rows in SQLite.

Signing N entries through the program would flush the table to disk several
times per entry, so a table is grown from a few entries the program itself
signed: their record bytes are copied, with varied values, to N records, and
the record count in the header is set. Everything about the layout (where the
records start, how long one is, where each field lies, the end mark) is read
from the file the program wrote, never assumed.
"""

import os
import sqlite3
import struct
import subprocess

SIGNED_ENTRIES = 3
END_MARK = b"\x0d\x1a"
DESCRIPTOR_SIZE = 32
DESCRIPTOR_TERMINATOR = 0x0D


def entry_form(number):
    """The entry form as its Send button posts it, for entry `number`."""
    return (
        "FILEBASE=MARROWBY&FUNCTION=NEW&NAME=Guest+{n}&ADDRESS={n}+High+Street"
        "&CITY=Marrowby&STATE=North+Riding&COUNTRY=England&POSTAL=MB1+2AB"
        "&PHONE=01234+567890&EMAIL=guest{n}%40example.org&FAX=01234+567891"
        "&WEBPAGE=http%3A%2F%2Fexample.org%2F{n}"
        "&COMMENT=Signed+by+the+benchmark+on+a+quiet+afternoon."
        "&PASSWORD=pw{n}"
    ).format(n=number).encode("ascii")


def post_environment(body):
    return {
        "REQUEST_METHOD": "POST",
        "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(len(body)),
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_PROTOCOL": "HTTP/1.1",
    }


def sign_entries(program, count):
    """Signs `count` entries through `program`, which keeps its table beside
    itself; returns the table's path."""
    directory = os.path.dirname(program)
    for number in range(1, count + 1):
        body = entry_form(number)
        page = subprocess.run([program], input=body, env=post_environment(body),
                              cwd=directory, stdout=subprocess.PIPE, check=True).stdout
        if b"Guest %d " % number not in page:
            raise SystemExit("signing entry %d did not show its record page:\n%s"
                             % (number, page.decode("latin-1")))
    return table_path(program)


def table_path(program):
    base = os.path.splitext(program)[0]
    return base + ".DBF"


class Layout:
    """Where the parts of a table lie, as the program wrote them."""

    def __init__(self, data):
        self.record_count = struct.unpack_from("<I", data, 4)[0]
        self.data_start = struct.unpack_from("<H", data, 8)[0]
        self.record_length = struct.unpack_from("<H", data, 10)[0]
        self.fields = {}
        offset = 1  # the deletion flag comes first
        position = DESCRIPTOR_SIZE
        while data[position] != DESCRIPTOR_TERMINATOR:
            name = data[position:position + 11].split(b"\0")[0].decode("ascii")
            length = data[position + 16]
            self.fields[name] = (offset, length)
            offset += length
            position += DESCRIPTOR_SIZE
        if position + 1 != self.data_start:
            raise SystemExit("the descriptors end at %d, the header says records start at %d"
                             % (position + 1, self.data_start))
        if offset != self.record_length:
            raise SystemExit("the fields add up to %d bytes, the header says %d"
                             % (offset, self.record_length))
        expected_size = self.data_start + self.record_count * self.record_length + len(END_MARK)
        if len(data) != expected_size or not data.endswith(END_MARK):
            raise SystemExit("the table is %d bytes, %d expected with the end mark"
                             % (len(data), expected_size))

    def records(self, data):
        for n in range(self.record_count):
            start = self.data_start + n * self.record_length
            yield data[start:start + self.record_length]


def guest_name(number):
    return "Guest %06d" % number


# The values that differ from record to record; every one fits its field and
# holds only bytes the program would store (0x20 to 0x7B).
def varied_values(number):
    return {
        "NAME": guest_name(number),
        "ADDRESS": "%d High Street" % number,
        "EMAIL": "guest%06d@example.org" % number,
        "WEBPAGE": "http://example.org/%d" % number,
        "PASSWORD": "p%07d" % number,
    }


def check_value(layout, name, value):
    offset, length = layout.fields[name]
    encoded = value.encode("ascii")
    if len(encoded) > length or any(b < 0x20 or b > 0x7B for b in encoded):
        raise SystemExit("%r does not fit the field %s" % (value, name))


def record_maker(template, layout):
    """A function of the record number that gives the template's bytes with
    that number's varied values in their fields."""
    names = sorted(varied_values(1), key=lambda name: layout.fields[name][0])
    pieces = []
    position = 0
    for name in names:
        offset, length = layout.fields[name]
        pieces.append(bytes(template[position:offset]))
        position = offset + length
    tail = bytes(template[position:])
    widths = [layout.fields[name][1] for name in names]

    def make(number):
        values = varied_values(number)
        parts = []
        for piece, name, width in zip(pieces, names, widths):
            parts.append(piece)
            parts.append(values[name].ljust(width).encode("ascii"))
        parts.append(tail)
        return b"".join(parts)
    return make


def grow_table(signed_table, out_path, count):
    """Writes a table of `count` records made from the signed table's records."""
    with open(signed_table, "rb") as f:
        data = f.read()
    layout = Layout(data)
    makers = [record_maker(r, layout) for r in layout.records(data)]
    if not makers:
        raise SystemExit("the signed table holds no records")
    # The values grow with the number: the first and the last show that
    # every one fits its field.
    for number in (1, count):
        for name, value in varied_values(number).items():
            check_value(layout, name, value)
    header = bytearray(data[:layout.data_start])
    struct.pack_into("<I", header, 4, count)
    temporary = out_path + ".part"
    with open(temporary, "wb") as out:
        out.write(header)
        for first in range(1, count + 1, 4096):
            last = min(first + 4096, count + 1)
            out.write(b"".join(makers[(n - 1) % len(makers)](n) for n in range(first, last)))
        out.write(END_MARK)
    os.replace(temporary, out_path)
    return layout


def table_rows(table):
    """The records of a table as lists of values, trailing blanks removed, in
    field order, with the deletion flag first."""
    with open(table, "rb") as f:
        data = f.read()
    layout = Layout(data)
    fields = sorted(layout.fields.items(), key=lambda item: item[1][0])
    for record in layout.records(data):
        yield [record[0:1].decode("ascii")] + [
            record[offset:offset + length].decode("ascii").rstrip(" ")
            for _, (offset, length) in fields], [name for name, _ in fields]


def build_sqlite(table, out_path):
    """The same rows in an SQLite table `guests`, one TEXT column per field."""
    if os.path.exists(out_path):
        os.remove(out_path)
    connection = sqlite3.connect(out_path)
    rows = table_rows(table)
    first, names = next(rows)
    columns = ", ".join(["deleted TEXT"] + ["%s TEXT" % n.lower() for n in names])
    connection.execute("CREATE TABLE guests (%s)" % columns)
    marks = ", ".join("?" * (len(names) + 1))
    insert = "INSERT INTO guests VALUES (%s)" % marks
    connection.execute(insert, first)
    connection.executemany(insert, (values for values, _ in rows))
    connection.commit()
    count = connection.execute("SELECT count(*) FROM guests").fetchone()[0]
    connection.close()
    return count
