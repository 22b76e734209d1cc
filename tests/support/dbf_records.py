"""Prints a guestbook table as Debian's python3-dbfread reads it, for the
C++ tests to hold against the program's own store:

    COUNT <records the header counts>
    <flag>\t<DATE>\t<TIME>\t...\t<PASSWORD>      one line per record

Records come in file order, the deleted ones (flag "*") in their places,
as many as the header counts.
Exits 1 with the reason on standard error when dbfread refuses the file.

Usage: dbf_records.py <table file>
"""

import sys

import dbfread


def main(path):
    try:
        table = dbfread.DBF(path, load=True, encoding="ascii", char_decode_errors="strict")
        live = list(table.records)
        deleted = list(table.deleted)
    except Exception as error:  # any refusal is the answer
        print(f"dbfread refused the table: {error!r}", file=sys.stderr)
        return 1
    # dbfread hands the live and the deleted records over as two lists; the
    # flag bytes in the file say how they interleave.
    with open(path, "rb") as raw:
        raw.seek(table.header.headerlen)
        flags = []
        for _ in range(table.header.numrecords):
            record = raw.read(table.header.recordlen)
            if len(record) < table.header.recordlen:
                break
            flags.append(chr(record[0]))
    print(f"COUNT {table.header.numrecords}")
    # dbfread reads on to the end mark whatever the header counts, and passes
    # over a record whose flag is neither blank nor "*"; such a record is
    # printed as its flag alone.
    live_iter, deleted_iter = iter(live), iter(deleted)
    for flag in flags:
        if flag not in " *":
            print(flag)
            continue
        record = next(deleted_iter) if flag == "*" else next(live_iter)
        print("\t".join([flag] + [record[name] for name in table.field_names]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
