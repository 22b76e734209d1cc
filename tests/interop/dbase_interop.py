"""The guestbook table read by independent dBASE readers, and a table
written by an independent dBASE III writer read by the guestbook's store.

Usage: dbase_interop.py <table_tool> <marrowby>
"""

import datetime
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import dbf
import dbfread

TABLE_TOOL = None
MARROWBY = None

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


FAKETIME_LIBRARIES = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + \
    glob.glob("/usr/lib/faketime/libfaketime.so.1")

TYPED = [("NAME", "Zo\u00eb M\u00fcller"), ("ADDRESS", "1 Stra\u00dfe"),
         ("CITY", "Z\u00fcrich"), ("STATE", "ZH"), ("COUNTRY", "Schweiz"),
         ("POSTAL", "8001"), ("PHONE", "1"), ("EMAIL", "zoe@example.ch"), ("FAX", "2"),
         ("WEBPAGE", "http://example.ch/~zoe"), ("COMMENT", "Gr\u00fc\u00dfe \u2013 a|b}c~d"),
         ("PASSWORD", "pw")]
KEPT = {"NAME": "Zoe Muller", "CITY": "Zurich", "WEBPAGE": "http://example.ch/~zoe",
        "COMMENT": "Grusse - a|b}c~d"}


def sign(directory, fake_time=None):
    """Signs the book beside directory/marrowby as a web server would run
    the program, with the clock pinned when fake_time is given."""
    body = urllib.parse.urlencode([("FILEBASE", "MARROWBY"), ("FUNCTION", "NEW")] + TYPED)
    environment = {"REQUEST_METHOD": "POST",
                   "CONTENT_TYPE": "application/x-www-form-urlencoded",
                   "CONTENT_LENGTH": str(len(body))}
    if fake_time:
        environment.update({"LD_PRELOAD": FAKETIME_LIBRARIES[0], "FAKETIME": fake_time,
                            "FAKETIME_NO_CACHE": "1"})
    run = subprocess.run([os.path.join(directory, "marrowby")], executable=MARROWBY,
                         input=body.encode(), capture_output=True, env=environment,
                         cwd=directory, check=True)
    assert b"Ready" in run.stdout, run.stdout


def read_with(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


class TheProgramsTableInFourReaders(unittest.TestCase):
    """python3-dbf, GDAL's ogrinfo, dbview and dbfread each show the date of
    the last update the program wrote, and the values as it stored them."""

    def check_readers(self, table, day, count):
        with self.subTest(reader="dbfread"):
            read = dbfread.DBF(table, load=True, char_decode_errors="strict")
            self.assertEqual(read.date, day)
            self.assertEqual(len(read.records), count)
            for column, value in KEPT.items():
                self.assertEqual(read.records[-1][column], value)

        with self.subTest(reader="python3-dbf"):
            other = dbf.Table(table)
            other.open(dbf.READ_ONLY)
            try:
                self.assertEqual(other.last_update, day)
                self.assertEqual(len(other), count)
                for column, value in KEPT.items():
                    self.assertEqual(other[count - 1][column.lower()].rstrip(), value)
            finally:
                other.close()

        with self.subTest(reader="ogrinfo"):
            report = read_with("ogrinfo", "-ro", "-al", "-q", table)
            self.assertIn("DBF_DATE_LAST_UPDATE=%s\n" % day.isoformat(), report)
            last = report[report.rindex("OGRFeature"):]
            for column, value in KEPT.items():
                self.assertIn("  %s (String) = %s\n" % (column, value), last)

        with self.subTest(reader="dbview"):
            info = read_with("dbview", "-i", "-o", table)
            self.assertRegex(info, r"Last update\s*: %02d/%02d/%d\n" % (day.month, day.day, day.year))
            rows = read_with("dbview", "-b", "-t", "-d", "\t", table).splitlines()
            self.assertEqual(len(rows), count)
            values = rows[-1].split("\t")
            for column, value in KEPT.items():
                index = [name for name, _ in COLUMNS].index(column)
                self.assertEqual(values[index], value)

    def test_a_pinned_day_and_today(self):
        self.assertTrue(FAKETIME_LIBRARIES, "libfaketime is not installed")
        with tempfile.TemporaryDirectory() as directory:
            table = os.path.join(directory, "marrowby.DBF")
            sign(directory, "2026-07-04 09:05:30")
            with open(table, "rb") as stored:
                self.assertEqual(stored.read(4), bytes([3, 126, 7, 4]))
            self.check_readers(table, datetime.date(2026, 7, 4), 1)

            sign(directory, "1999-12-31 23:59:59")
            self.check_readers(table, datetime.date(1999, 12, 31), 2)

            before = datetime.date.today()
            sign(directory)
            after = datetime.date.today()
            with open(table, "rb") as stored:
                header = stored.read(4)
            day = after if header[3] == after.day else before
            self.assertEqual(header[1], day.year - 1900)
            self.check_readers(table, day, 3)


if __name__ == "__main__":
    TABLE_TOOL = sys.argv.pop(1)
    MARROWBY = sys.argv.pop(1)
    unittest.main()
