#!/usr/bin/env python3
"""scadorin --ics, read back by a real iCalendar parser (python3-icalendar).

Usage: ics_export_test.py SCADORIN_BINARY
"""

import calendar
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import icalendar
except ImportError:
    sys.exit("python3-icalendar is missing (Debian package python3-icalendar); "
             "the test command installs it")

BINARY = None
DESCRIPTION_WIDTH = 35
NOTICE_WIDTH = 3
CONTENT_LINE_OCTETS = 75
DAY = datetime.timedelta(days=1)
HOUR = datetime.timedelta(hours=1)


def record(date, description, notice):
    """One memo record as memo entry writes it, in code page 437."""
    assert len(date) == 6 and len(description) <= DESCRIPTION_WIDTH
    return date + description.ljust(DESCRIPTION_WIDTH) + notice.rjust(NOTICE_WIDTH)


def expected_uid(line, place):
    """FNV-1a over the description and notice fields as stored, and the
    memo's place among those with the same two fields: never the date."""
    hash = 14695981039346656037
    for byte in line[6:6 + DESCRIPTION_WIDTH + NOTICE_WIDTH]:
        hash = ((hash ^ byte) * 1099511628211) % 2**64
    return "%016x-%d@scadorin" % (hash, place)


# (record, expected event or None when the line has no real date). An
# event is (date, summary, alarm trigger from the event's start or None):
# 09:00 of the first day the daily check shows the memo.
MEMOS = [
    (record(b"010125", b"Rinnovo assicurazione auto", b"30"),
     (datetime.date(2025, 1, 1), "Rinnovo assicurazione auto", -(29 * DAY + 15 * HOUR))),
    # 35 characters, accented letters in code page 437 (0x8A e grave).
    (record(b"150626", b"Caff\x8a da Jos\x82 a Citt\x85 di Castel", b"7"),
     (datetime.date(2026, 6, 15), "Caffè da José a Città di Castel", -(6 * DAY + 15 * HOUR))),
    # A day past the month's end is the month's last day, as the daily check
    # counts it.
    (record(b"311125", b"Il 31 novembre non c'\x8a", b"5"),
     (datetime.date(2025, 11, 30), "Il 31 novembre non c'è", -(4 * DAY + 15 * HOUR))),
    # A blank notice: no alarm. Characters that TEXT escapes.
    (record(b"290224", b"Bisestile; a,b\\c", b""),
     (datetime.date(2024, 2, 29), "Bisestile; a,b\\c", None)),
    (record(b"011325", b"Mese tredici", b"1"), None),
    (record(b"AB0125", b"Lettere nella data", b"1"), None),
    (record(b"290225", b"Non bisestile", b"1"),
     (datetime.date(2025, 2, 28), "Non bisestile", -15 * HOUR)),
    (record(b"001225", b"Giorno zero", b"1"), None),
    # The same record again is an event of its own.
    (record(b"010125", b"Rinnovo assicurazione auto", b"30"),
     (datetime.date(2025, 1, 1), "Rinnovo assicurazione auto", -(29 * DAY + 15 * HOUR))),
    # Three-byte characters: the summary must be folded. Year 49 is 2049.
    (record(b"050549", b"\xc4" * DESCRIPTION_WIDTH, b"0"),
     (datetime.date(2049, 5, 5), "\u2500" * DESCRIPTION_WIDTH, 9 * HOUR)),
    (record(b"311250", b"Anno cinquanta", b"1"),
     (datetime.date(1950, 12, 31), "Anno cinquanta", -15 * HOUR)),
    # Control bytes show as their glyphs; a notice without digits counts 0,
    # as the daily check reads it.
    (record(b"100725", b"Esc\x1b[2J e tab\tfine   ", b"abc"),
     (datetime.date(2025, 7, 10), "Esc\u2190[2J e tab\u25cbfine", 9 * HOUR)),
]
# The last line has no line end.
LAST = (b"311249Ultimo giorno" + b" " * 21 + b" 10",
        (datetime.date(2049, 12, 31), "Ultimo giorno", -(9 * DAY + 15 * HOUR)))

# (record, its date field after a move or as it was, its place among the
# memos with the same description and notice, None when left out).
MOVES = [
    (record(b"150325", b"Bollo auto", b"30"), b"150326", 1),  # a year ahead
    (record(b"311025", b"Canone TV", b"5"), b"311025", 1),
    (record(b"001125", b"Revisione caldaia", b"7"), b"001125", None),  # no such day
    (record(b"010425", b"Revisione caldaia", b"7"), b"010425", 2),
    # A month ahead, the day kept: on the last day of June.
    (record(b"310525", b"Revisione caldaia", b"7"), b"310625", 3),
    (record(b"200525", b"Revisione caldaia", b"10"), b"200525", 1),
    # A month ahead into the next year; the NUL byte counts as stored.
    (record(b"311225", b"Fine\x00anno", b"3"), b"310126", 1),
]

# (notice, the record's length, the TRIGGER value or None for no alarm,
# the trigger parsed).
ALARMS = [
    (b"5", 44, b"-P4DT15H", -(4 * DAY + 15 * HOUR)),
    (b"1", 44, b"-PT15H", -15 * HOUR),
    (b"2", 44, b"-P1DT15H", -(1 * DAY + 15 * HOUR)),
    (b"999", 44, b"-P998DT15H", -(998 * DAY + 15 * HOUR)),
    (b"0", 44, b"PT9H", 9 * HOUR),
    (b"-5", 44, b"P5DT9H", 5 * DAY + 9 * HOUR),
    (b"-1", 44, b"P1DT9H", 1 * DAY + 9 * HOUR),
    # Blank, tabs only, both, and a line that ends before the notice.
    (b"", 44, None, None),
    (b"\t\t\t", 44, None, None),
    (b" \t", 44, None, None),
    (b"9", 41, None, None),
]

LEFT_OUT = sum(1 for _, event in MEMOS if event is None)


def month_end_day(line):
    """The day of a date field of a real month, a day past its end the
    month's last."""
    year, month = 2000 + int(line[4:6]), int(line[2:4])
    return datetime.date(year, month, min(int(line[0:2]), calendar.monthrange(year, month)[1]))


def memo_file_bytes():
    return b"".join(line + b"\r\n" for line, _ in MEMOS) + LAST[0]


def expected_events():
    return [event for _, event in MEMOS + [LAST] if event is not None]


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="scadorin-ics-")
        self.memo_file = os.path.join(self.directory, "Memoria.dat")

    def tearDown(self):
        shutil.rmtree(self.directory)

    def write_memo_file(self, data):
        with open(self.memo_file, "wb") as memo:
            memo.write(data)

    def export(self, output=subprocess.PIPE, user=None, directory=None):
        command = [BINARY, "--ics"]
        if user is not None:
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user,
                       "--clear-groups"] + command
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        environment.pop("SCADORIN_DIR", None)
        if directory is not None:
            environment["SCADORIN_DIR"] = directory
        return subprocess.run(command, cwd=self.directory, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=subprocess.PIPE, env=environment,
                              timeout=30)

    def assert_well_formed(self, output):
        """Valid UTF-8, CR LF line ends only, no line over 75 octets."""
        output.decode("utf-8", errors="strict")
        self.assertTrue(output.endswith(b"\r\n"))
        lines = output[:-2].split(b"\r\n")
        for line in lines:
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)
            self.assertLessEqual(len(line), CONTENT_LINE_OCTETS, line)
        return lines

    def test_every_memo_with_a_real_date_comes_back(self):
        self.write_memo_file(memo_file_bytes())
        result = self.export()
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = self.assert_well_formed(result.stdout)
        self.assertTrue(any(line.startswith(b" ") for line in lines), "nothing was folded")

        self.assertEqual(lines[:6], [b"BEGIN:VCALENDAR", b"VERSION:2.0",
                                     b"PRODID:-//Scadorin//Scadorin//IT",
                                     b"X-WR-CALNAME:Scadorin", b"NAME:Scadorin",
                                     b"BEGIN:VEVENT"])

        calendar = icalendar.Calendar.from_ical(result.stdout)
        self.assertEqual(str(calendar["VERSION"]), "2.0")
        self.assertTrue(str(calendar["PRODID"]))
        self.assertEqual(str(calendar["X-WR-CALNAME"]), "Scadorin")
        self.assertEqual(str(calendar["NAME"]), "Scadorin")
        events = calendar.walk("VEVENT")
        self.assertEqual(len(events), len(expected_events()))
        for event, (date, summary, trigger) in zip(events, expected_events()):
            with self.subTest(summary=summary):
                start = event["DTSTART"].dt
                self.assertIs(type(start), datetime.date)  # all day, not a time
                self.assertEqual(start, date)
                self.assertEqual(event["DTEND"].dt, date + datetime.timedelta(days=1))
                self.assertEqual(str(event["SUMMARY"]), summary)
                self.assertIsInstance(event["DTSTAMP"].dt, datetime.datetime)
                self.assertTrue(str(event["UID"]).endswith("@scadorin"))
                alarms = event.walk("VALARM")
                if trigger is None:
                    self.assertEqual(alarms, [])
                    continue
                self.assertEqual(len(alarms), 1)
                self.assertEqual(str(alarms[0]["ACTION"]), "DISPLAY")
                self.assertEqual(str(alarms[0]["DESCRIPTION"]), summary)
                self.assertEqual(alarms[0]["TRIGGER"].dt, trigger)

        uids = [str(event["UID"]) for event in events]
        self.assertEqual(len(set(uids)), len(uids), "two events share a UID")
        self.assertEqual(result.stderr.decode(),
                         "%d righe di Memoria.Dat non esportate: data non valida !\n" % LEFT_OUT)

    def test_uids_stay_for_the_same_records(self):
        self.write_memo_file(memo_file_bytes())
        first = self.export()
        second = self.export()
        self.assertEqual(first.stdout, second.stdout, "the same file exported differently")
        uids = [str(e["UID"]) for e in icalendar.Calendar.from_ical(first.stdout).walk("VEVENT")]

        # A memo added at the start, one deleted and one moved to the end:
        # every other record keeps its UID, both copies of the duplicate
        # included.
        lines = [line for line, _ in MEMOS]
        deleted = 3
        added = record(b"010226", b"Nuovo promemoria", b"3")
        changed = [added] + lines[1:deleted] + lines[deleted + 1:] + [lines[0]]
        self.write_memo_file(b"".join(line + b"\r\n" for line in changed) + LAST[0])
        third = self.export()
        later = icalendar.Calendar.from_ical(third.stdout).walk("VEVENT")
        later_uids = {str(e["UID"]) for e in later}
        self.assertEqual(len(later_uids), len(later))
        gone = set(uids) - later_uids
        new = later_uids - set(uids)
        self.assertEqual(gone, {str(e["UID"]) for e in
                                icalendar.Calendar.from_ical(first.stdout).walk("VEVENT")
                                if str(e["SUMMARY"]).startswith("Bisestile")})
        self.assertEqual(len(new), 1)
        self.assertEqual([str(e["SUMMARY"]) for e in later if str(e["UID"]) in new],
                         ["Nuovo promemoria"])

    def test_uids_stay_unique_in_a_file_of_many_memos(self):
        # More different records than the UID table holds, then a copy of
        # the first and of the last: every UID is still unique.
        count = 50_000
        lines = [record(b"%02d%02d%02d" % (1 + i % 28, 1 + i // 28 % 12, i // 336 % 100),
                        b"Promemoria %d" % i, b"1") for i in range(count)]
        lines += [lines[0], lines[-1]]
        self.write_memo_file(b"".join(line + b"\r\n" for line in lines))
        result = self.export()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        uids = [line[4:] for line in result.stdout.split(b"\r\n") if line.startswith(b"UID:")]
        self.assertEqual(len(uids), len(lines))
        self.assertEqual(len(set(uids)), len(uids), "two events share a UID")
        self.assertTrue(uids[-2].endswith(b"-2@scadorin"), uids[-2])

    def test_a_moved_memo_keeps_its_uid(self):
        # The daily check's "Anno prossimo" and "Mese prossimo" rewrite the
        # date field alone; importing the new calendar must update the moved
        # events, not add a second copy.
        before = [line for line, _, _ in MOVES]
        after = [moved + line[6:] for line, moved, _ in MOVES]
        self.write_memo_file(b"".join(line + b"\r\n" for line in before))
        first = self.export()
        self.write_memo_file(b"".join(line + b"\r\n" for line in after))
        second = self.export()
        self.assertEqual(second.stdout, self.export().stdout)

        expected = [expected_uid(line, place) for line, _, place in MOVES if place]
        for result, lines in ((first, before), (second, after)):
            events = icalendar.Calendar.from_ical(result.stdout).walk("VEVENT")
            self.assertEqual([str(event["UID"]) for event in events], expected)
            dated = [line for line, (_, _, place) in zip(lines, MOVES) if place]
            self.assertEqual([event["DTSTART"].dt for event in events],
                             [month_end_day(line) for line in dated])
        self.assertEqual(len(set(expected)), len(expected), "two events share a UID")
        self.assertEqual(str(events[-1]["SUMMARY"]), "Fine anno")

    def test_a_month_end_memo_is_on_the_months_last_day(self):
        # 31/06/24, as a move a month at a time leaves it, is 30 June, with
        # the UID it had as 30/06/24 and its alarm counted from that day.
        month_end = record(b"310624", b"Affitto", b"5")
        self.write_memo_file(month_end + b"\r\n")
        result = self.export()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        events = icalendar.Calendar.from_ical(result.stdout).walk("VEVENT")
        self.write_memo_file(b"300624" + month_end[6:] + b"\r\n")
        last_day = icalendar.Calendar.from_ical(self.export().stdout).walk("VEVENT")
        self.assertEqual([(str(e["UID"]), e["DTSTART"].dt) for e in events],
                         [(str(e["UID"]), e["DTSTART"].dt) for e in last_day])
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["DTSTART"].dt, datetime.date(2024, 6, 30))
        self.assertEqual(events[0]["DTEND"].dt, datetime.date(2024, 7, 1))
        self.assertEqual(str(events[0]["UID"]), expected_uid(month_end, 1))
        self.assertEqual(events[0].walk("VALARM")[0]["TRIGGER"].dt, -(4 * DAY + 15 * HOUR))

    def test_mending_a_bad_date_renumbers_no_other_memo(self):
        # The line left out for its date still takes the first place among
        # its equals, so mending it leaves the others their UIDs.
        lines = [line for line, _, _ in MOVES]
        self.write_memo_file(b"".join(line + b"\r\n" for line in lines))
        first = self.export()
        bad = next(index for index, (_, _, place) in enumerate(MOVES) if place is None)
        lines[bad] = b"301125" + lines[bad][6:]
        self.write_memo_file(b"".join(line + b"\r\n" for line in lines))
        second = self.export()
        self.assertEqual(first.stderr, b"1 riga di Memoria.Dat non esportata: data non valida !\n")
        self.assertEqual(second.stderr, b"")
        uids = [str(e["UID"]) for e in icalendar.Calendar.from_ical(first.stdout).walk("VEVENT")]
        mended = [str(e["UID"]) for e in icalendar.Calendar.from_ical(second.stdout).walk("VEVENT")]
        self.assertEqual(mended, uids[:bad] + [expected_uid(lines[bad], 1)] + uids[bad:])

    def test_the_alarm_rings_at_nine_on_the_first_day_shown(self):
        due = datetime.date(2025, 6, 15)
        lines = [record(b"150625", b"Avviso %d" % index, notice)[:length]
                 for index, (notice, length, _, _) in enumerate(ALARMS)]
        self.write_memo_file(b"".join(line + b"\r\n" for line in lines))
        result = self.export()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        events = icalendar.Calendar.from_ical(result.stdout).walk("VEVENT")
        texts = result.stdout.split(b"BEGIN:VEVENT\r\n")[1:]
        self.assertEqual(len(events), len(ALARMS))
        for event, text, (notice, _, trigger, delta) in zip(events, texts, ALARMS):
            with self.subTest(notice=notice):
                raw = [line for line in text.split(b"\r\n") if line.startswith(b"TRIGGER")]
                alarms = event.walk("VALARM")
                if trigger is None:
                    self.assertEqual((alarms, raw), ([], []))
                    continue
                self.assertEqual(raw, [b"TRIGGER:" + trigger])
                self.assertEqual(len(alarms), 1)
                self.assertEqual(alarms[0]["TRIGGER"].dt, delta)
                # From the all-day event's midnight to 09:00 of the day the
                # daily check first shows the memo.
                start = datetime.datetime.combine(due, datetime.time(0))
                shown = due - int(notice) * DAY
                self.assertEqual(start + alarms[0]["TRIGGER"].dt,
                                 datetime.datetime.combine(shown, datetime.time(9)))

    def test_no_file_is_touched(self):
        self.write_memo_file(memo_file_bytes())
        os.utime(self.memo_file, (1_000_000_000, 1_000_000_000))
        before = os.stat(self.memo_file)
        result = self.export()
        self.assertEqual(result.returncode, 0)
        after = os.stat(self.memo_file)
        self.assertEqual(os.listdir(self.directory), ["Memoria.dat"])
        self.assertEqual((before.st_ino, before.st_mtime_ns, before.st_size),
                         (after.st_ino, after.st_mtime_ns, after.st_size))
        with open(self.memo_file, "rb") as memo:
            self.assertEqual(memo.read(), memo_file_bytes())
        # The stamp is the memo file's last change, so the output is the
        # same for the same file.
        self.assertIn(b"DTSTAMP:20010909T014640Z\r\n", result.stdout)

    def test_an_empty_memo_file_gives_an_empty_calendar(self):
        self.write_memo_file(b"")
        result = self.export()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assert_well_formed(result.stdout)
        calendar = icalendar.Calendar.from_ical(result.stdout)
        self.assertEqual(calendar.walk("VEVENT"), [])

    def test_a_missing_memo_file(self):
        result = self.export()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"Manca il file Memoria.Dat !\n")

    def test_a_memo_directory_that_cannot_be_entered(self):
        missing = os.path.join(self.directory, "missing")
        result = self.export(directory=missing)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"", "the calendar's output holds no message")
        self.assertEqual(result.stderr,
                         b"Impossibile accedere alla directory di SCADORIN_DIR "
                         + missing.encode() + b" : No such file or directory !\n")

    def test_a_memo_file_that_cannot_be_read(self):
        self.write_memo_file(memo_file_bytes())
        os.chmod(self.memo_file, 0)
        user = None
        if os.geteuid() == 0:
            # Root reads any file: run as an unprivileged user who may
            # search the directory.
            os.chmod(self.directory, 0o755)
            user = 65534
        result = self.export(user=user)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"Impossibile leggere Memoria.Dat : Permission denied !\n")

    def test_a_memo_file_that_fails_while_read(self):
        # A directory opens but gives no bytes.
        os.mkdir(self.memo_file)
        result = self.export()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Memoria.Dat", result.stderr)
        self.assertNotIn(b"END:VCALENDAR", result.stdout)

    def test_output_that_cannot_be_written(self):
        self.write_memo_file(memo_file_bytes())
        with open("/dev/full", "wb") as full:
            result = self.export(output=full)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Impossibile scrivere il calendario sull'uscita standard : "
                      b"No space left on device !\n", result.stderr)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
