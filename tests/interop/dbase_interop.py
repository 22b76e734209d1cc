"""The guestbook table read by an independent dBASE reader, and a table
written by an independent dBASE III writer read by the guestbook's store.

Usage: dbase_interop.py <table_tool>
"""

import os
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

TABLE_TOOL = None

COLUMNS = [
    ("DATE", 10), ("TIME", 8), ("NAME", 40), ("ADDRESS", 40), ("CITY", 20),
    ("STATE", 20), ("COUNTRY", 20), ("POSTAL", 20), ("PHONE", 20), ("EMAIL", 40),
    ("FAX", 20), ("WEBPAGE", 60), ("COMMENT", 254), ("PASSWORD", 8),
]

ANN = ["2026/07/04", "09:05:30", "Ann Example", "1 Main Street", "Springfield",
       "IL", "USA", "62701", "555-0100", "ann@example.org", "555-0101",
       "http://example.org/ann", "Lovely site! " + "x" * 241, "secret"]
BOB = ["2026/07/05", "10:00:00", "Bob", "", "", "", "", "", "", "", "", "",
       "Hi {there", "pw"]
CYD = ["2026/07/06", "11:00:00", "Cyd", "", "", "", "", "", "", "", "", "",
       "", "x"]
# Both writers drop a value's leading blanks.
CYD_TYPED = ["2026/07/06", "11:00:00", "  Cyd", "", "", "", "", "", "", "", "", "",
             "", "x"]


def tool(*arguments):
    return subprocess.run([TABLE_TOOL, *arguments], capture_output=True, text=True,
                          check=True).stdout


class OurTableInAnIndependentReader(unittest.TestCase):
    def test_columns_and_values_read_back(self):
        with tempfile.TemporaryDirectory() as directory:
            program = os.path.join(directory, "marrowby")
            for values in (ANN, BOB, CYD_TYPED):
                tool("append", program, *values)
            tool("delete", program, "2")

            table = dbfread.DBF(program + ".DBF", load=True, char_decode_errors="strict")
            self.assertEqual(table.header.dbversion, 3)
            self.assertEqual([(f.name, f.type, f.length, f.decimal_count) for f in table.fields],
                             [(name, "C", length, 0) for name, length in COLUMNS])
            self.assertEqual(table.header.numrecords, 3)
            self.assertEqual(table.header.headerlen, 481)
            self.assertEqual(table.header.recordlen, 581)
            self.assertEqual([list(r.values()) for r in table.records], [ANN, CYD])
            self.assertEqual([list(r.values()) for r in table.deleted], [BOB])


class AnIndependentWritersTableInOurStore(unittest.TestCase):
    def test_records_read_back(self):
        with tempfile.TemporaryDirectory() as directory:
            program = os.path.join(directory, "guest")
            columns = "; ".join("%s C(%d)" % column for column in COLUMNS)
            table = dbf.Table(program + ".DBF", columns, dbf_type="db3")
            table.open(dbf.READ_WRITE)
            for values in (ANN, BOB, CYD_TYPED):
                table.append(tuple(values))
            with table[1] as record:
                dbf.delete(record)
            table.close()

            lines = tool("list", program).splitlines()
            self.assertEqual([line.split("\t") for line in lines],
                             [[" "] + ANN, ["*"] + BOB, [" "] + CYD])

            # And appends to it where the writer left off.
            tool("append", program, *BOB)
            reread = dbfread.DBF(program + ".DBF", load=True)
            self.assertEqual(len(reread.records) + len(reread.deleted), 4)
            self.assertEqual(list(reread.records[-1].values()), BOB)


if __name__ == "__main__":
    TABLE_TOOL = sys.argv.pop(1)
    unittest.main()
