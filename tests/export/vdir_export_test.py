#!/usr/bin/env python3
"""scadorin --vdir and SCADORIN_VDIR against the real programs: a Radicale
CalDAV server on 127.0.0.1 (temporary storage, no authentication),
vdirsyncer carrying the vdir to it, khal reading the vdir.

Usage: vdir_export_test.py SCADORIN_BINARY SYSTEM_FAULTS_LIBRARY SYSCALL_LOG_LIBRARY
"""

import datetime
import glob
import os
import re
import resource
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import uuid
import xml.etree.ElementTree as ElementTree

try:
    import icalendar
except ImportError:
    sys.exit("python3-icalendar is missing (Debian package python3-icalendar); "
             "the test command installs it")
for program in ("radicale", "vdirsyncer", "khal", "setpriv"):
    if shutil.which(program) is None:
        sys.exit("%s is missing; the test command installs it" % program)
FAKETIME_LIBRARY = next(iter(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")), None)
if FAKETIME_LIBRARY is None:
    sys.exit("libfaketime is missing (Debian package faketime); the test command installs it")

BINARY = None
SYSTEM_FAULTS = None
SYSCALL_LOG = None
DESCRIPTION_WIDTH = 35
NOTICE_WIDTH = 3
NOBODY = 65534
TEMPORARY_NAME = ".scadorin.tmp"
OUR_PRODID = "-//Scadorin//Scadorin//IT"
OUR_UID = re.compile(r"^[0-9a-f]{16}-L?[0-9]+@scadorin$")


def record(date, description, notice):
    """One memo record as memo entry writes it, in code page 437."""
    assert len(date) == 6 and len(description) <= DESCRIPTION_WIDTH
    return date + description.ljust(DESCRIPTION_WIDTH) + notice.rjust(NOTICE_WIDTH)


def memo_file_bytes(records):
    return b"".join(line + b"\r\n" for line in records)


# A memo set: two memos due in the check below (15 December 2026), two
# alike (told apart by their place), one with no real date, accents.
PASSPORT = record(b"010127", b"Rinnovo passaporto", b"30")
INSURANCE = record(b"281226", b"Assicurazione casa", b"20")
TAX = record(b"150327", b"Bollo auto", b"10")
DENTIST = record(b"200627", b"Dentista", b"7")
NO_SUCH_DAY = record(b"311327", b"Mese tredici", b"5")
CAFE = record(b"050527", b"Caff\x8a da Jos\x82", b"")
MEMOS = [PASSPORT, INSURANCE, TAX, DENTIST, DENTIST, NO_SUCH_DAY, CAFE]
# (date, summary) of each event, in the file's order; the line with no
# real day has none.
EVENTS = [(datetime.date(2027, 1, 1), "Rinnovo passaporto"),
          (datetime.date(2026, 12, 28), "Assicurazione casa"),
          (datetime.date(2027, 3, 15), "Bollo auto"),
          (datetime.date(2027, 6, 20), "Dentista"),
          (datetime.date(2027, 6, 20), "Dentista"),
          (datetime.date(2027, 5, 5), "Caffè da José")]
CHECK_DAY = "2026-12-15 12:00:00"


def environment(directory, **extra):
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", TZ="UTC")
    for name in ("SCADORIN_DIR", "SCADORIN_VDIR", "LD_PRELOAD", "FAKETIME"):
        env.pop(name, None)
    env["SCADORIN_DIR"] = directory
    env.update(extra)
    return env


def as_nobody(command):
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command


def snapshot(directory):
    """Every entry of directory: its kind, inode, mtime and bytes (or the
    link's target), links not followed."""
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        status = os.lstat(path)
        if stat.S_ISLNK(status.st_mode):
            content = os.readlink(path).encode()
        elif stat.S_ISREG(status.st_mode):
            with open(path, "rb") as opened:
                content = opened.read()
        else:
            content = None
        entries[name] = (stat.S_IFMT(status.st_mode), status.st_ino, status.st_mtime_ns, content)
    return entries


def vdir_events(directory):
    """UID -> the VEVENT of every .ics file (each must hold one)."""
    events = {}
    for name in os.listdir(directory):
        if not name.endswith(".ics"):
            continue
        path = os.path.join(directory, name)
        if os.path.islink(path):
            continue
        with open(path, "rb") as opened:
            calendar = icalendar.Calendar.from_ical(opened.read())
        found = calendar.walk("VEVENT")
        if str(calendar.get("PRODID")) != OUR_PRODID or not OUR_UID.match(str(found[0]["UID"])):
            continue
        assert len(found) == 1, name
        events[str(found[0]["UID"])] = found[0]
    return events


def dates_and_summaries(events):
    return sorted((event["DTSTART"].dt, str(event["SUMMARY"])) for event in events.values())


class Radicale:
    """A Radicale server of our own on 127.0.0.1, with no authentication."""

    def __init__(self, directory):
        self.directory = directory
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(directory, "radicale.conf")
        with open(config, "w") as written:
            written.write("[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = none\n"
                          "[storage]\nfilesystem_folder = %s\n[logging]\nlevel = warning\n"
                          % (self.port, os.path.join(directory, "storage")))
        self.log = open(os.path.join(directory, "radicale.log"), "wb")
        self.process = subprocess.Popen(["radicale", "--config", config],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("radicale did not start")
                time.sleep(0.05)
        self.request("MKCOL", "/test/")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()

    def request(self, method, path, body=None, headers=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path),
                                         data=body, method=method, headers=headers or {})
        with urllib.request.urlopen(request, timeout=60) as response:
            return response.read()

    def new_calendar(self):
        path = "/test/%s/" % uuid.uuid4().hex
        self.request("MKCALENDAR", path)
        return "http://127.0.0.1:%d%s" % (self.port, path), path

    def events(self, path):
        """(UID -> VEVENT, href -> etag) of the calendar, by a REPORT."""
        body = (b'<?xml version="1.0" encoding="utf-8"?>'
                b'<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                b'<D:prop><D:getetag/><C:calendar-data/></D:prop>'
                b'<C:filter><C:comp-filter name="VCALENDAR"/></C:filter>'
                b'</C:calendar-query>')
        answer = self.request("REPORT", path, body,
                              {"Depth": "1", "Content-Type": "application/xml"})
        events, etags = {}, {}
        namespaces = {"D": "DAV:", "C": "urn:ietf:params:xml:ns:caldav"}
        for response in ElementTree.fromstring(answer).findall("D:response", namespaces):
            href = response.find("D:href", namespaces).text
            data = response.find(".//C:calendar-data", namespaces)
            if data is None or not data.text:
                continue
            etags[href] = response.find(".//D:getetag", namespaces).text
            for event in icalendar.Calendar.from_ical(data.text).walk("VEVENT"):
                events[str(event["UID"])] = event
        return events, etags


class VdirTestCase(unittest.TestCase):
    server = None

    @classmethod
    def setUpClass(cls):
        cls.server_directory = tempfile.mkdtemp(prefix="scadorin-radicale-")
        cls.server = Radicale(cls.server_directory)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.server_directory)

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="scadorin-vdir-")
        # Searchable by the unprivileged user of the permission cases.
        os.chmod(self.base, 0o755)
        self.memo_directory = os.path.join(self.base, "promemoria")
        os.mkdir(self.memo_directory)
        os.chmod(self.memo_directory, 0o755)
        self.memo_file = os.path.join(self.memo_directory, "Memoria.dat")
        self.vdir = os.path.join(self.base, "calendario")

    def tearDown(self):
        shutil.rmtree(self.base)

    def write_memo_file(self, records):
        with open(self.memo_file, "wb") as memo:
            memo.write(memo_file_bytes(records))
        os.chmod(self.memo_file, 0o644)

    def memo_file_content(self):
        with open(self.memo_file, "rb") as memo:
            return memo.read()

    def run_scadorin(self, arguments, keys=b"", fake_day=None, user=None, limit=None,
                     cwd=None, **extra):
        command = [BINARY] + arguments
        if fake_day is not None:
            # The library itself: the faketime wrapper's semaphores collide
            # between runs at once.
            extra["FAKETIME"] = "@" + fake_day
            extra["LD_PRELOAD"] = ":".join(
                filter(None, [FAKETIME_LIBRARY, extra.get("LD_PRELOAD")]))
        if user is not None:
            command = as_nobody(command)
        preexec = None
        if limit is not None:
            preexec = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run(command, input=keys, capture_output=True, timeout=60,
                              cwd=cwd or self.base, preexec_fn=preexec,
                              env=environment(self.memo_directory, **extra))

    def export(self, directory=None, **options):
        return self.run_scadorin(["--vdir", directory or self.vdir], **options)

    def assert_exported(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)

    def make_pair(self, url):
        """A vdirsyncer configuration pairing the vdir with url."""
        self.vdirsyncer_directory = os.path.join(self.base, "vdirsyncer")
        os.mkdir(self.vdirsyncer_directory)
        self.vdirsyncer_config = os.path.join(self.vdirsyncer_directory, "config")
        with open(self.vdirsyncer_config, "w") as config:
            config.write('[general]\nstatus_path = "%s"\n\n'
                         '[pair scadorin]\na = "scadorin_local"\nb = "scadorin_remote"\n'
                         'collections = null\nconflict_resolution = "a wins"\n\n'
                         '[storage scadorin_local]\ntype = "filesystem"\npath = "%s"\n'
                         'fileext = ".ics"\n\n'
                         '[storage scadorin_remote]\ntype = "caldav"\nurl = "%s"\n'
                         % (os.path.join(self.vdirsyncer_directory, "status"), self.vdir, url))
        self.vdirsyncer("discover")

    def vdirsyncer(self, command):
        result = subprocess.run(["vdirsyncer", "-c", self.vdirsyncer_config, command],
                                capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return (result.stdout + result.stderr).decode()

    def uid_of(self, summary):
        return next(uid for uid, event in vdir_events(self.vdir).items()
                    if str(event["SUMMARY"]) == summary)

    def sync_changes(self):
        """vdirsyncer sync; the lines that say an item moved."""
        output = self.vdirsyncer("sync")
        return [line for line in output.splitlines()
                if re.match(r"(Copying|Deleting) ", line)]


class ServerTest(VdirTestCase):
    def test_the_server_holds_exactly_the_memos_with_the_calendar_exports_events(self):
        self.write_memo_file(MEMOS)
        result = self.export()
        self.assert_exported(result)
        self.assertEqual(result.stderr,
                         b"1 riga di Memoria.Dat non esportata: data non valida !\n")

        # The events are --ics's, property for property.
        ics = self.run_scadorin(["--ics"])
        self.assertEqual(ics.returncode, 0, ics.stderr)
        exported = {str(event["UID"]): event
                    for event in icalendar.Calendar.from_ical(ics.stdout).walk("VEVENT")}
        in_vdir = vdir_events(self.vdir)
        self.assertEqual(set(in_vdir), set(exported))
        for uid, event in in_vdir.items():
            self.assertEqual(event.to_ical(), exported[uid].to_ical(), uid)
        self.assertEqual(dates_and_summaries(in_vdir), sorted(EVENTS))

        # Each file is named for its UID and is one whole calendar.
        for uid in in_vdir:
            with open(os.path.join(self.vdir, uid + ".ics"), "rb") as opened:
                text = opened.read()
            self.assertTrue(text.startswith(b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:"))
            self.assertTrue(text.endswith(b"END:VEVENT\r\nEND:VCALENDAR\r\n"))
        # Made private, with the name and colour khal shows.
        self.assertEqual(stat.S_IMODE(os.stat(self.vdir).st_mode), 0o700)
        with open(os.path.join(self.vdir, "displayname"), "rb") as opened:
            self.assertEqual(opened.read(), b"Scadorin")
        with open(os.path.join(self.vdir, "color"), "rb") as opened:
            self.assertRegex(opened.read(), rb"^#[0-9a-fA-F]{6}$")

        url, path = self.server.new_calendar()
        self.make_pair(url)
        self.assertEqual(len(self.sync_changes()), len(EVENTS))
        on_server, _ = self.server.events(path)
        self.assertEqual(set(on_server), set(in_vdir))
        self.assertEqual(dates_and_summaries(on_server), sorted(EVENTS))
        for uid, event in on_server.items():
            self.assertEqual(len(event.walk("VALARM")), len(in_vdir[uid].walk("VALARM")))

    def test_a_daily_check_moves_and_deletes_on_the_server_and_a_second_refresh_uploads_nothing(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        url, path = self.server.new_calendar()
        self.make_pair(url)
        self.sync_changes()
        before, _ = self.server.events(path)
        by_summary = {str(event["SUMMARY"]): uid for uid, event in before.items()}

        # 15 December 2026: the passport (1 January, 30 days) and the
        # insurance (28 December, 20 days) are due. A: next year; E, S: delete.
        check = self.run_scadorin(["-d"], keys=b"AES", fake_day=CHECK_DAY,
                                  SCADORIN_VDIR=self.vdir)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stderr, b"")
        self.assertEqual(self.memo_file_content(),
                         memo_file_bytes([b"010128" + PASSPORT[6:], TAX, DENTIST, DENTIST,
                                          NO_SUCH_DAY, CAFE]))

        changes = self.sync_changes()
        self.assertEqual(len(changes), 2, changes)
        after, etags = self.server.events(path)
        passport = by_summary["Rinnovo passaporto"]
        self.assertIn(passport, after)
        self.assertEqual(after[passport]["DTSTART"].dt, datetime.date(2028, 1, 1))
        self.assertNotIn(by_summary["Assicurazione casa"], after)
        self.assertEqual(set(after), set(before) - {by_summary["Assicurazione casa"]})
        for uid in set(after) - {passport}:
            self.assertEqual(after[uid].to_ical(), before[uid].to_ical())

        # Nothing changed since: a refresh rewrites no file, a sync uploads
        # nothing, even once the memo file's time has moved on.
        files = snapshot(self.vdir)
        os.utime(self.memo_file, (time.time() + 3600, time.time() + 3600))
        self.assert_exported(self.export())
        self.assertEqual(snapshot(self.vdir), files)
        self.assertEqual(self.sync_changes(), [])
        self.assertEqual(self.server.events(path)[1], etags)


    def test_an_event_added_on_the_server_comes_down_and_is_left_alone(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        url, path = self.server.new_calendar()
        self.make_pair(url)
        self.sync_changes()
        # As a phone would add one.
        phone = (b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefono//IT\r\n"
                 b"BEGIN:VEVENT\r\nUID:cena@telefono\r\nDTSTAMP:20261201T100000Z\r\n"
                 b"DTSTART;VALUE=DATE:20270110\r\nSUMMARY:Cena\r\nEND:VEVENT\r\n"
                 b"END:VCALENDAR\r\n")
        self.server.request("PUT", path + "cena.ics", phone, {"Content-Type": "text/calendar"})
        self.assertEqual(len(self.sync_changes()), 1)
        downloaded = [name for name in os.listdir(self.vdir)
                      if name.endswith(".ics") and name[:-4] not in vdir_events(self.vdir)]
        self.assertEqual(len(downloaded), 1)
        files = snapshot(self.vdir)

        # Memos gone: their events go, the phone's stays, here and there.
        self.write_memo_file([PASSPORT])
        self.assert_exported(self.export())
        self.assertEqual(snapshot(self.vdir)[downloaded[0]], files[downloaded[0]])
        self.sync_changes()
        on_server, _ = self.server.events(path)
        self.assertEqual(sorted(str(event["SUMMARY"]) for event in on_server.values()),
                         ["Cena", "Rinnovo passaporto"])


class KhalTest(VdirTestCase):
    def test_khal_lists_the_memos_from_the_vdir(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        config = os.path.join(self.base, "khal.conf")
        with open(config, "w") as written:
            written.write("[calendars]\n[[scadorin]]\npath = %s\ntype = calendar\n"
                          "[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\n"
                          "longdateformat = %%Y-%%m-%%d\n"
                          "datetimeformat = %%Y-%%m-%%d %%H:%%M\n"
                          "longdatetimeformat = %%Y-%%m-%%d %%H:%%M\n"
                          "local_timezone = UTC\ndefault_timezone = UTC\n"
                          "[default]\ndefault_calendar = scadorin\n" % self.vdir)
        data = os.path.join(self.base, "khal-data")
        result = subprocess.run(
            ["khal", "-c", config, "list", "--format", "{start-date} {title}",
             "--day-format", "", "2026-12-01", "400d"],
            capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
            env=dict(os.environ, XDG_DATA_HOME=data, XDG_CACHE_HOME=data, LC_ALL="C.UTF-8"))
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = [line for line in result.stdout.decode().splitlines() if line.strip()]
        self.assertEqual(listed, ["%s %s" % (date.isoformat(), summary)
                                  for date, summary in sorted(EVENTS)])


class FileRulesTest(VdirTestCase):
    def test_only_changed_events_are_written_and_only_our_gone_ones_removed(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        # Another program's event, ours in all but the UID's form, and the
        # metadata of vdirsyncer and khal: never touched.
        foreign = {
            "compleanno.ics": b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro//IT\r\n"
                              b"BEGIN:VEVENT\r\nUID:compleanno@altro\r\nEND:VEVENT\r\n"
                              b"END:VCALENDAR\r\n",
            "nostro-quasi.ics": b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:" +
                                OUR_PRODID.encode() + b"\r\nBEGIN:VEVENT\r\n"
                                b"UID:manuale@scadorin\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
            "note.txt": b"appunti",
        }
        for name, content in foreign.items():
            with open(os.path.join(self.vdir, name), "wb") as written:
                written.write(content)
        files = snapshot(self.vdir)
        uids = set(vdir_events(self.vdir))

        # The tax memo's description changes, the cafe memo moves a month,
        # one dentist goes: one file new, one rewritten, two removed.
        changed_tax = record(b"150327", b"Bollo moto", b"10")
        self.write_memo_file([PASSPORT, INSURANCE, changed_tax, DENTIST, NO_SUCH_DAY,
                              b"050627" + CAFE[6:]])
        self.assert_exported(self.export())
        now = snapshot(self.vdir)
        events = vdir_events(self.vdir)
        by_summary = {str(event["SUMMARY"]): uid for uid, event in events.items()}
        cafe = by_summary["Caffè da José"]
        new_tax = by_summary["Bollo moto"]
        self.assertNotIn(new_tax, uids)
        self.assertEqual(len(set(uids) - set(events)), 2)  # the old tax, a dentist
        for name in foreign:
            self.assertEqual(now[name], files[name], name)
        for uid in events:
            name = uid + ".ics"
            if uid == new_tax:
                continue
            self.assertEqual(now[name][1] == files[name][1] and now[name][2] == files[name][2],
                             uid != cafe, uid)
        self.assertEqual(events[cafe]["DTSTART"].dt, datetime.date(2027, 6, 5))
        self.assertNotIn(TEMPORARY_NAME, now)

    def test_each_event_is_synced_then_renamed_and_the_directory_synced_last(self):
        self.write_memo_file([PASSPORT])
        self.assert_exported(self.export())
        self.write_memo_file([PASSPORT, TAX])
        log = os.path.join(self.base, "syscalls")
        self.assert_exported(self.export(LD_PRELOAD=SYSCALL_LOG, SYSCALL_LOG=log))
        with open(log) as logged:
            calls = logged.read().splitlines()
        temporary = os.path.join(self.vdir, TEMPORARY_NAME)
        tax = os.path.join(self.vdir, self.uid_of("Bollo auto") + ".ics")
        # The unchanged passport is not written at all; the memo file only read.
        self.assertEqual(calls, ["fsync " + temporary, "rename %s %s" % (temporary, tax),
                                 "fsync " + self.vdir])

    def test_a_line_with_no_real_day_keeps_the_event_it_had(self):
        # Its UID is kept whatever the date: the event of a memo whose date
        # was mangled stays as it was until the date is mended.
        self.write_memo_file([DENTIST])
        self.assert_exported(self.export())
        files = snapshot(self.vdir)
        self.write_memo_file([b"311327" + DENTIST[6:]])
        result = self.export()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr,
                         b"1 riga di Memoria.Dat non esportata: data non valida !\n")
        self.assertEqual(snapshot(self.vdir), files)

    def test_a_relative_directory_and_a_link_of_ones_own_on_its_path(self):
        self.write_memo_file(MEMOS)
        real = os.path.join(self.base, "reale")
        os.mkdir(real)
        os.symlink(real, os.path.join(self.base, "collegamento"))
        # Relative to where the program starts, not to SCADORIN_DIR.
        result = self.export("collegamento/calendario")
        self.assert_exported(result)
        self.assertEqual(len(vdir_events(os.path.join(real, "calendario"))), len(EVENTS))
        self.assertTrue(os.path.islink(os.path.join(self.base, "collegamento")))

    def test_a_relative_directory_where_the_current_one_is_gone(self):
        """Taken under SCADORIN_DIR it would be another directory: refused, and
        nothing is made there, by --vdir as by SCADORIN_VDIR."""
        self.write_memo_file(MEMOS)
        gone = os.path.join(self.base, "sparita")
        before = sorted(os.listdir(self.memo_directory))

        def in_gone_directory():
            os.mkdir(gone)
            os.chdir(gone)
            os.rmdir(gone)

        told = "Impossibile aprire la directory calendario : No such file or directory !\n"
        result = subprocess.run([BINARY, "--vdir", "calendario"], capture_output=True,
                                timeout=60, preexec_fn=in_gone_directory,
                                env=environment(self.memo_directory))
        self.assertEqual((result.returncode, result.stderr.decode()), (1, told))
        result = subprocess.run([BINARY, "--add", "010827", "Nuovo", "3"], capture_output=True,
                                timeout=60, preexec_fn=in_gone_directory,
                                env=environment(self.memo_directory, SCADORIN_VDIR="calendario"))
        self.assertEqual((result.returncode, result.stderr.decode()), (0, told))
        self.assertEqual(sorted(os.listdir(self.memo_directory)), before)

    def test_a_full_disk_leaves_no_temporary_file_and_the_directory_as_it_was(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        memo = self.memo_file_content()
        self.write_memo_file(MEMOS + [record(b"010827", b"Nuovo", b"3")])
        memo = self.memo_file_content()
        files = snapshot(self.vdir)
        # A file-size limit below one event, as a disk full at its first byte would be.
        result = self.export(limit=100)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "Impossibile scrivere nella directory %s : File too large !\n" % self.vdir)
        self.assertEqual(snapshot(self.vdir), files)
        self.assertEqual(self.memo_file_content(), memo)

    def test_a_small_tmpfs_that_fills_up(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        mount = os.path.join(self.base, "piccolo")
        os.mkdir(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=24k", "tmpfs", mount],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        try:
            vdir = os.path.join(mount, "calendario")
            many = [record(b"01%02d27" % (1 + n % 12), b"Promemoria %d" % n, b"5")
                    for n in range(80)]
            self.write_memo_file(many)
            result = self.export(vdir)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(),
                             "Impossibile scrivere nella directory %s : "
                             "No space left on device !\n" % vdir)
            self.assertNotIn(TEMPORARY_NAME, os.listdir(vdir))
            # What was written is whole, and a smaller memo file fits again:
            # the events of the memos gone are removed.
            for event in vdir_events(vdir).values():
                self.assertTrue(str(event["SUMMARY"]).startswith("Promemoria"))
            written = len(vdir_events(vdir))
            self.assertLess(written, len(many))
            self.assertGreater(written, 2)
            self.write_memo_file(many[:2])
            self.assert_exported(self.export(vdir))
            self.assertEqual(len(vdir_events(vdir)), 2)
        finally:
            subprocess.run(["umount", mount], check=True)


class FailureTest(VdirTestCase):
    """Each case: the message, the status, and the directory and the memo
    file as they were."""

    def test_failures_change_nothing(self):
        def missing_memo_file():
            os.remove(self.memo_file)
            return [], "Manca il file Memoria.Dat !\n"

        def unreadable_part_way():
            # A bad block half way: the memos after it are no reason to remove.
            self.write_memo_file([PASSPORT, TAX])
            return (dict(LD_PRELOAD=SYSTEM_FAULTS, FAULT_READ_FROM="46"),
                    "Errore di lettura di Memoria.Dat : Input/output error !\n")

        def directory_a_file():
            self.vdir_in_use = os.path.join(self.base, "un-file")
            with open(self.vdir_in_use, "wb") as written:
                written.write(b"non una directory")
            return [], "Impossibile aprire la directory %s : Not a directory !\n" % self.vdir_in_use

        def dangling_link_for_directory():
            # What a link of one's own names is not made: the link is missing.
            self.vdir_in_use = os.path.join(self.base, "appeso")
            os.symlink(os.path.join(self.base, "altrove"), self.vdir_in_use)
            return [], ("Impossibile aprire la directory %s : No such file or directory !\n"
                        % self.vdir_in_use)

        def read_only_for_nobody():
            # Root's directory, the memo file changed so that a write is due.
            self.write_memo_file([PASSPORT, record(b"010827", b"Nuovo", b"3")])
            os.chmod(self.vdir, 0o755)
            for name in os.listdir(self.vdir):
                os.chmod(os.path.join(self.vdir, name), 0o644)
            return ("nobody",
                    "Impossibile scrivere nella directory %s : Permission denied !\n" % self.vdir)

        def unreadable_event_for_nobody():
            # A file of the event's name that cannot be read may be anyone's.
            os.chmod(self.vdir, 0o755)
            for name in os.listdir(self.vdir):
                os.chmod(os.path.join(self.vdir, name), 0o644)
            os.chmod(os.path.join(self.vdir, self.uid_of("Rinnovo passaporto") + ".ics"), 0o600)
            return ("nobody",
                    "Impossibile aprire la directory %s : Permission denied !\n" % self.vdir)

        def link_in_place_of_an_event():
            # Our event's name is a link to a file elsewhere: never followed,
            # never replaced; the link to a file of ours is no file of ours.
            uid = self.uid_of("Rinnovo passaporto")
            outside = os.path.join(self.base, "fuori.ics")
            shutil.move(os.path.join(self.vdir, uid + ".ics"), outside)
            os.symlink(outside, os.path.join(self.vdir, uid + ".ics"))
            os.symlink(outside, os.path.join(self.vdir, "altro.ics"))
            self.outside = outside
            return [], ("File di un altro programma al posto di un evento : %s/%s.ics !\n"
                        % (self.vdir, uid))

        def foreign_file_in_place_of_an_event():
            uid = self.uid_of("Rinnovo passaporto")
            with open(os.path.join(self.vdir, uid + ".ics"), "wb") as written:
                written.write(b"BEGIN:VCALENDAR\r\nPRODID:-//Altro//IT\r\nEND:VCALENDAR\r\n")
            return [], ("File di un altro programma al posto di un evento : %s/%s.ics !\n"
                        % (self.vdir, uid))

        def another_users_link_on_the_path():
            real = os.path.join(self.base, "reale")
            os.rename(self.vdir, real)
            os.symlink(real, self.vdir)
            os.lchown(self.vdir, NOBODY, NOBODY)
            return [], ("Impossibile aprire la directory %s : "
                        "collegamento di un altro utente !\n" % self.vdir)

        def usage():
            self.arguments = ["--vdir"]
            return [], "Uso: scadorin --vdir DIRECTORY !\n"

        cases = [
            (missing_memo_file, 1),
            (unreadable_part_way, 1),
            (directory_a_file, 1),
            (dangling_link_for_directory, 1),
            (read_only_for_nobody, 1),
            (unreadable_event_for_nobody, 1),
            (link_in_place_of_an_event, 1),
            (foreign_file_in_place_of_an_event, 1),
            (another_users_link_on_the_path, 1),
            (usage, 2),
        ]
        for prepare, status in cases:
            with self.subTest(case=prepare.__name__):
                self.tearDown()
                self.setUp()
                if True:
                    self.write_memo_file(MEMOS)
                    self.assert_exported(self.export())
                    # A memo gone, so that a run that went on would remove.
                    self.write_memo_file(MEMOS[:-1])
                    self.vdir_in_use = self.vdir
                    self.arguments = None
                    self.outside = None
                    how, message = prepare()
                    files = snapshot(self.vdir)
                    outside = snapshot(self.base)
                    memo = self.memo_file_content() if os.path.exists(self.memo_file) else None
                    options = {}
                    if how == "nobody":
                        options["user"] = NOBODY
                    elif how:
                        options.update(how)
                    result = self.run_scadorin(self.arguments or ["--vdir", self.vdir_in_use],
                                               **options)
                    self.assertEqual(result.stderr.decode(), message)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(snapshot(self.vdir), files)
                    self.assertEqual(snapshot(self.base), outside)
                    if memo is not None:
                        self.assertEqual(self.memo_file_content(), memo)


class KeptInStepTest(VdirTestCase):
    def test_every_run_that_changes_the_memo_file_refreshes_the_vdir(self):
        # (arguments, keys, the memos after it)
        changes = [
            (["--add", "010827", "Nuovo"], b"", MEMOS + [record(b"010827", b"Nuovo", b"")]),
            ([], b"010827\nDa tastiera\n15\nS\n\n",
             MEMOS + [record(b"010827", b"Da tastiera", b"15")]),
            (["-d"], b"EN" + b"ES", [PASSPORT, TAX, DENTIST, DENTIST, NO_SUCH_DAY, CAFE]),
        ]
        for arguments, keys, memos in changes:
            with self.subTest(arguments=arguments):
                self.write_memo_file(MEMOS)
                self.assert_exported(self.export())
                result = self.run_scadorin(arguments, keys=keys, fake_day=CHECK_DAY,
                                           SCADORIN_VDIR=self.vdir)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.memo_file_content(), memo_file_bytes(memos))
                expected = os.path.join(self.base, "atteso")
                self.assertEqual(self.export(expected).returncode, 0)
                self.assertEqual(set(vdir_events(self.vdir)), set(vdir_events(expected)))
                shutil.rmtree(expected)

    def test_a_run_that_changes_nothing_leaves_the_vdir_alone(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        # The vdir made out of step by hand: only a change puts it back.
        removed = next(iter(vdir_events(self.vdir))) + ".ics"
        os.remove(os.path.join(self.vdir, removed))
        files = snapshot(self.vdir)
        for arguments, keys in [(["--ics"], b""), (["-d"], b"NN"), ([], b"\n"),
                                (["--add", "310227", "Nessun giorno"], b"")]:
            with self.subTest(arguments=arguments):
                result = self.run_scadorin(arguments, keys=keys, fake_day=CHECK_DAY,
                                           SCADORIN_VDIR=self.vdir)
                self.assertEqual(snapshot(self.vdir), files)
                self.assertEqual(self.memo_file_content(), memo_file_bytes(MEMOS))
        self.run_scadorin(["--add", "010827", "Nuovo"], SCADORIN_VDIR=self.vdir)
        self.assertIn(removed, os.listdir(self.vdir))

    def test_the_notification_timers_run_refreshes_whatever_changed_the_memo_file(self):
        self.write_memo_file(MEMOS)
        self.assert_exported(self.export())
        # Changed by another program: an editor, a copy from another machine.
        self.write_memo_file([PASSPORT])
        # Whatever the notification finds (no bus here), the vdir follows.
        self.run_scadorin(["--notify"], SCADORIN_VDIR=self.vdir,
                          DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.base, "none"))
        self.assertEqual(dates_and_summaries(vdir_events(self.vdir)), [EVENTS[0]])

    def test_a_failed_refresh_is_one_line_and_keeps_the_status_of_the_change(self):
        self.write_memo_file(MEMOS)
        in_place = os.path.join(self.base, "un-file")
        with open(in_place, "wb") as written:
            written.write(b"x")
        result = self.run_scadorin(["--add", "010827", "Nuovo", "3"], SCADORIN_VDIR=in_place)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(),
                         "Impossibile aprire la directory %s : Not a directory !\n" % in_place)
        self.assertEqual(self.memo_file_content(),
                         memo_file_bytes(MEMOS + [record(b"010827", b"Nuovo", b"3")]))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    SYSTEM_FAULTS = os.path.abspath(sys.argv[2])
    SYSCALL_LOG = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
