#!/usr/bin/env python3
"""scadorin --notify against a real private session bus and python3-dbusmock's
notification server.

Usage: notify_test.py SCADORIN_BINARY SYSTEM_FAULTS_LIBRARY OLD_LIBSYSTEMD_DIR [TEST...]

Never the session bus of the machine: each test starts its own dbus-daemon
on a socket in a scratch directory, and the program sees only that one.
"""

import json
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import dbus
except ImportError:
    sys.exit("python3-dbus is missing (Debian package python3-dbus, with python3-dbusmock); "
             "the test command installs it")

BINARY = None
# tests/tools/system_faults.cpp, to hide a library from the program.
SYSTEM_FAULTS = None
# A directory with a libsystemd.so.0 that lacks the functions the program uses.
OLD_LIBSYSTEMD = None
DESCRIPTION_WIDTH = 35
NOTICE_WIDTH = 3
# The bound of one bus call, and what a loaded machine may add to it.
BUS_CALL_SECONDS = 5
SLACK_SECONDS = 3
TODAY = "@2024-06-15 12:00:00"
SERVER = "org.freedesktop.Notifications"
SERVER_PATH = "/org/freedesktop/Notifications"
MOCK_INTERFACE = "org.freedesktop.DBus.Mock"


def record(date, description, notice):
    """One memo record as memo entry writes it: code page 437, CR LF."""
    assert len(date) == 6 and len(description) <= DESCRIPTION_WIDTH
    return date + description.ljust(DESCRIPTION_WIDTH) + notice.rjust(NOTICE_WIDTH) + b"\r\n"


def find_faketime():
    for directory in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/aarch64-linux-gnu/faketime",
                      "/usr/lib/faketime"):
        library = os.path.join(directory, "libfaketime.so.1")
        if os.path.exists(library):
            return library
    import glob
    found = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
    return found[0] if found else None


FAKETIME = find_faketime()
FAKE_TODAY = dict(LD_PRELOAD=FAKETIME, FAKETIME=TODAY, TZ="UTC",
                  # The bus's timeouts run on real time.
                  FAKETIME_DONT_FAKE_MONOTONIC="1")


class FakeClock:
    """libfaketime's shared clock, held for the whole test by a process of
    its own. A faked process makes a semaphore and a shared memory object
    named after its pid, passes their names on to its children in
    FAKETIME_SHARED and removes them when it exits: the terminal that
    --notify starts as its last act would then die at its start. Every
    program here is handed this holder's pair instead, which outlives them."""

    def __init__(self):
        self.holder = subprocess.Popen(
            ["/bin/sh", "-c", "echo ready; read line"],
            env=dict({name: value for name, value in os.environ.items()
                      if name != "FAKETIME_SHARED"}, **FAKE_TODAY),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=self.remove_leftovers)
        ready = self.holder.stdout.readline()
        self.objects = ["/dev/shm/sem.faketime_sem_%d" % self.holder.pid,
                        "/dev/shm/faketime_shm_%d" % self.holder.pid]
        if ready != b"ready\n" or not all(map(os.path.exists, self.objects)):
            self.close()
            raise RuntimeError("libfaketime made no shared clock: %r" % (ready,))
        self.shared = "/faketime_sem_%d /faketime_shm_%d" % (self.holder.pid, self.holder.pid)

    @staticmethod
    def remove_leftovers():
        """A process killed leaves its pair behind; a later one with the
        same pid would take it over, or die on an empty one."""
        for name in ("/dev/shm/sem.faketime_sem_%d", "/dev/shm/faketime_shm_%d"):
            try:
                os.unlink(name % os.getpid())
            except FileNotFoundError:
                pass

    def close(self):
        self.holder.communicate(b"\n", timeout=10)
        for name in self.objects:
            try:
                os.unlink(name)
            except FileNotFoundError:  # its holder removed it
                pass


class PrivateBus:
    """A dbus-daemon of our own, and at will the notification server mock."""

    def __init__(self, directory):
        self.directory = directory
        self.socket = os.path.join(directory, "bus")
        read_end, write_end = os.pipe()
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--address=unix:path=" + self.socket, "--nofork",
             "--print-address=%d" % write_end],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as addresses:
            self.address = addresses.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon printed no address")
        self.connection = dbus.bus.BusConnection(self.address)
        self.mock = None

    def start_mock(self, capabilities=None, template=True):
        command = ["/usr/bin/python3", "-m", "dbusmock", "--session"]
        if template:
            command += ["--template", "notification_daemon"]
            if capabilities is not None:
                command += ["-p", json.dumps({"capabilities": capabilities})]
        else:
            command += [SERVER, SERVER_PATH, SERVER]
        environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        # Its own name, not one a mock just stopped still holds on the bus.
        while self.server_process() != self.mock.pid:
            if self.mock.poll() is not None:
                raise RuntimeError("dbusmock ended: " + self.mock.stderr.read().decode())
            if time.monotonic() > deadline:
                raise RuntimeError("dbusmock took no name in 30 seconds")
            time.sleep(0.05)
        return dbus.Interface(self.connection.get_object(SERVER, SERVER_PATH), MOCK_INTERFACE)

    def calls(self, method):
        """The mock's recorded calls of method: lists of plain values."""
        mock = dbus.Interface(self.connection.get_object(SERVER, SERVER_PATH), MOCK_INTERFACE)
        return [[plain(argument) for argument in arguments]
                for _, arguments in mock.GetMethodCalls(method)]

    def server_process(self):
        """The pid of the server's name's owner, None while it has none."""
        try:
            return int(self.connection.call_blocking(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", "s", [SERVER]))
        except dbus.exceptions.DBusException as error:
            if error.get_dbus_name() == "org.freedesktop.DBus.Error.NameHasNoOwner":
                return None
            raise

    def stop_mock(self):
        if self.mock is not None:
            self.mock.terminate()
            self.mock.wait(10)
            self.mock.stderr.close()
            self.mock = None
            # The bus drops the name once it sees the connection close.
            wait_until(lambda: self.server_process() is None, 10, "the bus to drop the server")

    def close(self):
        self.stop_mock()
        self.connection.close()
        self.daemon.terminate()
        self.daemon.wait(10)


def plain(value):
    """A dbus-python value as plain Python."""
    if isinstance(value, dbus.Dictionary):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dbus.String):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    return value


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d seconds for %s" % (seconds, what))
        time.sleep(0.05)


class NotifyTestCase(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="scadorin-notify-")
        os.chmod(self.scratch, 0o755)
        self.memos = os.path.join(self.scratch, "memos")
        os.mkdir(self.memos)
        self.clock = FakeClock()
        self.bus = PrivateBus(self.scratch)
        self.started = []

    def tearDown(self):
        # A failed test leaves no --notify waiting its hour.
        for process in self.started:
            if process.poll() is None:
                process.kill()
            try:
                process.communicate(timeout=10)
            except ValueError:  # its pipes were read to the end already
                pass
        self.bus.close()
        self.clock.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write_memos(self, data):
        with open(os.path.join(self.memos, "Memoria.dat"), "wb") as memo_file:
            memo_file.write(data)

    def environment(self, **settings):
        environment = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SCADORIN_TERMINAL",
                     "LC_ALL", "LANG", "LC_CTYPE"):
            environment.pop(name, None)
        environment.update(FAKE_TODAY, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                           SCADORIN_DIR=self.memos, LC_ALL="C.UTF-8",
                           FAKETIME_SHARED=self.clock.shared)
        for name, value in settings.items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        return environment

    def start(self, arguments=("--notify",), **settings):
        process = subprocess.Popen([BINARY] + list(arguments), env=self.environment(**settings),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.started.append(process)
        return process

    def run_notify(self, timeout=BUS_CALL_SECONDS * 3, **settings):
        started = time.monotonic()
        process = self.start(**settings)
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out, err, time.monotonic() - started

    def terminal_script(self, name="terminal"):
        """A terminal command that records its arguments, the memo
        directory it was given and the directory it started in."""
        script = os.path.join(self.scratch, name)
        with open(script, "w") as text:
            text.write('#!/bin/sh\nout="%s/started"\nexec 2>>"$out.log"\n'
                       'for word in "$@"; do printf "%%s\\n" "$word"; done >"$out.tmp"\n'
                       'printf "SCADORIN_DIR=%%s\\n" "$SCADORIN_DIR" >>"$out.tmp"\n'
                       '/bin/mv "$out.tmp" "$out"\n' % self.scratch)
        os.chmod(script, 0o755)
        return script

    def wait_for_terminal(self):
        try:
            wait_until(lambda: self.started_terminal() is not None, 10, "the terminal")
        except AssertionError as error:
            log = os.path.join(self.scratch, "started.log")
            raise AssertionError("%s; scratch holds %s; its log: %r" % (
                error, sorted(os.listdir(self.scratch)),
                open(log).read() if os.path.exists(log) else None)) from None
        return self.started_terminal()

    def started_terminal(self):
        try:
            with open(os.path.join(self.scratch, "started")) as lines:
                return lines.read().splitlines()
        except FileNotFoundError:
            return None


def due_records():
    """Memo sets, the notification each gives on 15 June 2024 (None: none)
    and whether its body is the markup one."""
    far = record(b"010724", b"Rinnovo assicurazione auto", b"15")
    return [
        ("none due", far + record(b"251224", b"Cena di Natale", b"10"), None),
        ("no memo file", None, None),
        ("one today", far + record(b"150624", b"Rinnovo passaporto", b"5"),
         ("Scadorin: 1 scadenza", "15/06/24 Rinnovo passaporto: scade oggi", 2,
          "appointment-soon")),
        ("days left, one and more",
         record(b"160624", b"Dentista", b"3") + far + record(b"180624", b"Bollo auto", b"30"),
         ("Scadorin: 2 scadenze",
          "16/06/24 Dentista: manca 1 giorno\n18/06/24 Bollo auto: mancano 3 giorni", 1,
          "appointment-soon")),
        ("past due", record(b"140624", b"Ieri", b"0") + record(b"100624", b"Cinque giorni fa", b"1")
         + record(b"200624", b"Tra cinque", b"5"),
         ("Scadorin: 3 scadenze",
          "14/06/24 Ieri: trascorso 1 giorno\n10/06/24 Cinque giorni fa: trascorsi 5 giorni\n"
          "20/06/24 Tra cinque: mancano 5 giorni", 2, "appointment-missed")),
        # Code page 437: e grave, an escape and a tab as their glyphs, a NUL
        # as a blank; trailing blanks dropped.
        ("control bytes and accents",
         record(b"150624", b"Caff\x8a \x1b[2J\ttab \x00fine", b"1")
         + record(b"170624", b"", b"9"),
         ("Scadorin: 2 scadenze",
          "15/06/24 Caff\u00e8 \u2190[2J\u25cbtab  fine: scade oggi\n17/06/24: mancano 2 giorni",
          2, "appointment-soon")),
    ]


class NotificationTest(NotifyTestCase):

    def assert_notification(self, call, summary, body, urgency, icon, actions):
        app_name, replaces_id, app_icon, got_summary, got_body, got_actions, hints, expire = call
        self.assertEqual(app_name, "Scadorin")
        self.assertEqual(replaces_id, 0)
        self.assertEqual(app_icon, icon)
        self.assertEqual(got_summary, summary)
        self.assertEqual(got_body, body)
        self.assertEqual(got_actions, actions)
        self.assertEqual(hints, {"urgency": urgency, "desktop-entry": "scadorin"})
        self.assertEqual(expire, -1)

    def test_memo_sets(self):
        """One notification for exactly the memos the check shows, under any
        locale; nothing at all when none is due. The file is only read."""
        self.bus.start_mock("body")
        for locale in ("C.UTF-8", "C", "it_IT.ISO-8859-1"):
            for name, data, expected in due_records():
                with self.subTest(name, locale=locale):
                    dbus.Interface(self.bus.connection.get_object(SERVER, SERVER_PATH),
                                   MOCK_INTERFACE).ClearCalls()
                    memo_file = os.path.join(self.memos, "Memoria.dat")
                    if os.path.exists(memo_file):
                        os.remove(memo_file)
                    if data is not None:
                        self.write_memos(data)
                        before = os.stat(memo_file)
                    status, out, err, _ = self.run_notify(LC_ALL=locale)
                    self.assertEqual((status, out, err), (0, b"", b""))
                    calls = self.bus.calls("Notify")
                    if expected is None:
                        self.assertEqual(calls, [])
                        self.assertEqual(self.bus.calls("GetCapabilities"), [],
                                         "nothing due, yet the bus was asked")
                    else:
                        self.assertEqual(len(calls), 1)
                        self.assert_notification(calls[0], *expected, [])
                    if data is not None:
                        after = os.stat(memo_file)
                        self.assertEqual((after.st_ino, after.st_mtime_ns),
                                         (before.st_ino, before.st_mtime_ns))
                        with open(memo_file, "rb") as memo:
                            self.assertEqual(memo.read(), data)
                    self.assertEqual(sorted(os.listdir(self.memos)),
                                     [] if data is None else ["Memoria.dat"])

    def test_more_than_ten(self):
        """Ten lines, then one for the rest; the summary counts them all,
        and a past memo beyond the tenth still sets the icon and urgency."""
        self.bus.start_mock("body")
        mock = dbus.Interface(self.bus.connection.get_object(SERVER, SERVER_PATH), MOCK_INTERFACE)
        soon = [record(b"%02d0724" % day, b"Memo %d" % day, b"30") for day in range(1, 13)]
        lines = ["%02d/07/24 Memo %d: mancano %d giorni" % (day, day, day + 15)
                 for day in range(1, 11)]
        cases = [
            ("eleven", b"".join(soon[:11]), 11, "\n\u2026 e un'altra scadenza", 1,
             "appointment-soon"),
            ("twelve, the last past", b"".join(soon[:11]) + record(b"010624", b"Passato", b"0"),
             12, "\n\u2026 e altre 2 scadenze", 2, "appointment-missed"),
            ("ten", b"".join(soon[:10]), 10, "", 1, "appointment-soon"),
        ]
        for name, data, count, rest, urgency, icon in cases:
            with self.subTest(name):
                mock.ClearCalls()
                self.write_memos(data)
                status, _, err, _ = self.run_notify()
                self.assertEqual((status, err), (0, b""))
                calls = self.bus.calls("Notify")
                self.assertEqual(len(calls), 1)
                self.assert_notification(calls[0], "Scadorin: %d scadenze" % count,
                                         "\n".join(lines) + rest, urgency, icon, [])

    def test_markup_escaped_only_for_a_server_that_reads_it(self):
        data = record(b"150624", b"<b>Tom & Jerry</b> 3 > 2", b"1")
        for capabilities, body in (
                ("body", "15/06/24 <b>Tom & Jerry</b> 3 > 2: scade oggi"),
                ("body body-markup",
                 "15/06/24 &lt;b&gt;Tom &amp; Jerry&lt;/b&gt; 3 &gt; 2: scade oggi"),
                # A capability that only begins with the word is another one.
                ("body body-markupx", "15/06/24 <b>Tom & Jerry</b> 3 > 2: scade oggi")):
            with self.subTest(capabilities):
                self.bus.start_mock(capabilities)
                try:
                    self.write_memos(data)
                    status, _, err, _ = self.run_notify()
                    self.assertEqual((status, err), (0, b""))
                    calls = self.bus.calls("Notify")
                    self.assertEqual(len(calls), 1)
                    self.assertEqual(calls[0][4], body)
                finally:
                    self.bus.stop_mock()

    def test_the_bus_under_xdg_runtime_dir(self):
        """With no address, the bus of the user's runtime directory."""
        self.bus.start_mock("body")
        self.write_memos(record(b"150624", b"Oggi", b"1"))
        status, _, err, _ = self.run_notify(DBUS_SESSION_BUS_ADDRESS=None,
                                            XDG_RUNTIME_DIR=self.scratch)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(len(self.bus.calls("Notify")), 1)

    def test_notifies_while_a_check_holds_its_lock(self):
        """A daily check waiting for a key in a terminal holds the lock; the
        notification neither waits for it nor changes the file."""
        self.bus.start_mock("body")
        data = record(b"150624", b"Rinnovo passaporto", b"5")
        self.write_memos(data)
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(BINARY, [BINARY, "-d"], self.environment(TERM="xterm"))
        try:
            screen = b""
            deadline = time.monotonic() + 20
            while b"Quale" not in screen:
                self.assertLess(time.monotonic(), deadline, "no prompt: %r" % screen)
                ready, _, _ = select.select([terminal], [], [], 0.5)
                if ready:
                    screen += os.read(terminal, 4096)
            status, _, err, elapsed = self.run_notify()
            self.assertEqual((status, err), (0, b""))
            self.assertLess(elapsed, BUS_CALL_SECONDS)
            calls = self.bus.calls("Notify")
            self.assertEqual(len(calls), 1)
            self.assertEqual(calls[0][4], "15/06/24 Rinnovo passaporto: scade oggi")
            os.write(terminal, b"x")
            _, check_status = os.waitpid(pid, 0)
            pid = 0
            self.assertEqual(os.waitstatus_to_exitcode(check_status), 0)
        finally:
            if pid:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(terminal)
        with open(os.path.join(self.memos, "Memoria.dat"), "rb") as memo:
            self.assertEqual(memo.read(), data)


class ActionTest(NotifyTestCase):
    """The default action: a click starts the daily check in a terminal."""

    def setUp(self):
        super().setUp()
        self.mock = self.bus.start_mock("body actions")
        self.write_memos(record(b"150624", b"Rinnovo passaporto", b"5"))

    def notification_id(self, process):
        wait_until(lambda: self.bus.calls("Notify") or process.poll() is not None, 10,
                   "the notification")
        if process.poll() is not None:
            self.fail("--notify ended: %r" % (process.communicate(),))
        calls = self.bus.calls("Notify")
        self.assertEqual(len(calls), 1)
        self.assertEqual(calls[0][5], ["default", "Controlla"])
        # The mock numbers its notifications from 1.
        return 1

    def finish(self, process):
        out, err = process.communicate(timeout=10)
        return process.returncode, out, err

    def test_click_starts_the_check_in_the_terminal(self):
        terminal = self.terminal_script()
        # The memo directory is passed on absolute, whatever SCADORIN_DIR was.
        process = subprocess.Popen(
            [BINARY, "--notify"], cwd=self.scratch, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.environment(SCADORIN_TERMINAL="  %s  --title  Scadorin " % terminal,
                                 SCADORIN_DIR="memos"))
        self.started.append(process)
        notification = self.notification_id(process)
        time.sleep(0.3)
        self.assertIsNone(self.started_terminal(), "a terminal started before the click")
        self.mock.EmitSignal(SERVER, "ActionInvoked", "us",
                             [dbus.UInt32(notification), "default"])
        self.assertEqual(self.finish(process), (0, b"", b""))
        self.assertEqual(self.wait_for_terminal(),
                         ["--title", "Scadorin", os.path.realpath(BINARY), "-d",
                          "SCADORIN_DIR=" + os.path.realpath(self.memos)])
        self.assertEqual(self.bus.calls("CloseNotification"), [[notification]])

    def test_x_terminal_emulator_when_no_terminal_is_set(self):
        directory = os.path.join(self.scratch, "path")
        os.mkdir(directory)
        shutil.move(self.terminal_script(), os.path.join(directory, "x-terminal-emulator"))
        process = self.start(SCADORIN_TERMINAL=None, PATH=directory)
        self.mock.EmitSignal(SERVER, "ActionInvoked", "us",
                             [dbus.UInt32(self.notification_id(process)), "default"])
        self.assertEqual(self.finish(process), (0, b"", b""))
        self.assertEqual(self.wait_for_terminal()[:3], ["-e", os.path.realpath(BINARY), "-d"])

    def test_closed_or_other_notifications(self):
        """Signals of another notification are not its own; once its own is
        closed it ends, starts nothing and closes nothing."""
        process = self.start(SCADORIN_TERMINAL=self.terminal_script())
        notification = self.notification_id(process)
        self.mock.EmitSignal(SERVER, "ActionInvoked", "us",
                             [dbus.UInt32(notification + 1), "default"])
        self.mock.EmitSignal(SERVER, "NotificationClosed", "uu",
                             [dbus.UInt32(notification + 1), dbus.UInt32(2)])
        self.mock.EmitSignal(SERVER, "ActionInvoked", "us",
                             [dbus.UInt32(notification), "other"])
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "ended on another notification's signal")
        self.mock.EmitSignal(SERVER, "NotificationClosed", "uu",
                             [dbus.UInt32(notification), dbus.UInt32(2)])
        self.assertEqual(self.finish(process), (0, b"", b""))
        time.sleep(0.3)
        self.assertIsNone(self.started_terminal())
        self.assertEqual(self.bus.calls("CloseNotification"), [])

    def test_a_server_that_leaves_ends_the_wait(self):
        process = self.start(SCADORIN_TERMINAL=self.terminal_script())
        self.notification_id(process)
        self.bus.stop_mock()
        self.assertEqual(self.finish(process), (0, b"", b""))
        self.assertIsNone(self.started_terminal())

    def test_no_action_without_a_terminal(self):
        """No terminal to start: no action, and no wait."""
        empty = os.path.join(self.scratch, "empty")
        os.mkdir(empty)
        # A command it would have to cut short is none: the cut one would
        # start another program line.
        script = self.terminal_script()
        for name, terminal in (("none on PATH", None),
                               ("a missing one", os.path.join(self.scratch, "missing -e")),
                               ("only blanks", "   "),
                               ("more words than it keeps", script + " -e" * 40),
                               ("longer than it keeps", script + " " + "x" * 2000)):
            with self.subTest(name):
                self.mock.ClearCalls()
                status, _, err, elapsed = self.run_notify(SCADORIN_TERMINAL=terminal, PATH=empty)
                self.assertEqual((status, err), (0, b""))
                self.assertLess(elapsed, BUS_CALL_SECONDS)
                self.assertEqual(self.bus.calls("Notify")[0][5], [])

    def test_no_action_without_the_capability(self):
        self.bus.stop_mock()
        self.bus.start_mock("body")
        status, _, err, elapsed = self.run_notify(SCADORIN_TERMINAL=self.terminal_script())
        self.assertEqual((status, err), (0, b""))
        self.assertLess(elapsed, BUS_CALL_SECONDS)
        self.assertEqual(self.bus.calls("Notify")[0][5], [])


class MissingTest(NotifyTestCase):
    """No libsystemd, no bus, no server, a server that does not answer: one
    line on standard error naming what is missing, status 1, within the
    bound."""

    def setUp(self):
        super().setUp()
        self.write_memos(record(b"150624", b"Rinnovo passaporto", b"5"))

    def assert_told(self, result, words, at_least=0):
        status, out, err, elapsed = result
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"")
        self.assertTrue(err.startswith(words.encode()), err)
        self.assertTrue(err.endswith(b" !\n") and err.count(b"\n") == 1, err)
        self.assertGreaterEqual(elapsed, at_least)
        self.assertLess(elapsed, BUS_CALL_SECONDS + SLACK_SECONDS)

    def test_no_server_on_the_bus(self):
        self.assert_told(self.run_notify(),
                         "Nessun server delle notifiche sul bus di sessione: notifica non inviata")

    def test_no_bus(self):
        nowhere = os.path.join(self.scratch, "nowhere")
        os.mkdir(nowhere)
        self.assert_told(self.run_notify(DBUS_SESSION_BUS_ADDRESS="unix:path=%s/bus" % nowhere),
                         "Nessun bus di sessione D-Bus per la notifica : ")
        self.assert_told(self.run_notify(DBUS_SESSION_BUS_ADDRESS=None, XDG_RUNTIME_DIR=nowhere)
                         if not os.path.exists("/run/user/%d/bus" % os.getuid())
                         else self.run_as_nobody(nowhere),
                         "Nessun bus di sessione D-Bus per la notifica : ")

    def test_no_bus_library(self):
        """libsystemd is loaded by --notify alone: where it cannot be, or
        lacks a function, one line names it and gives the loader's
        reason."""
        old = os.path.join(OLD_LIBSYSTEMD, "libsystemd.so.0")
        cases = [
            (dict(LD_PRELOAD=FAKETIME + ":" + SYSTEM_FAULTS, FAULT_DLOPEN="libsystemd.so.0"),
             b"libsystemd.so.0: cannot open shared object file: hidden by FAULT_DLOPEN"),
            (dict(LD_LIBRARY_PATH=OLD_LIBSYSTEMD),
             old.encode() + b": undefined symbol: sd_bus_add_match_async"),
        ]
        for settings, reason in cases:
            with self.subTest(settings=settings):
                status, out, err, elapsed = self.run_notify(**settings)
                self.assertEqual((status, out), (1, b""), err)
                self.assertEqual(err, b"Impossibile caricare libsystemd.so.0 per le notifiche : " +
                                 reason + b" !\n")
                self.assertLess(elapsed, SLACK_SECONDS)
        # Nothing due: nothing to load, nothing to tell.
        self.write_memos(record(b"150625", b"Rinnovo passaporto", b"5"))
        status, out, err, _ = self.run_notify(LD_LIBRARY_PATH=OLD_LIBSYSTEMD)
        self.assertEqual((status, out, err), (0, b"", b""))

    def run_as_nobody(self, runtime):
        """Without address nor runtime bus the user's /run/user/UID/bus is
        tried: as a user with none, never this machine's bus."""
        if os.getuid() != 0 or os.path.exists("/run/user/65534/bus"):
            self.skipTest("this user has a bus in /run/user")
        os.chmod(self.memos, 0o755)
        started = time.monotonic()
        process = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BINARY, "--notify"],
            env=self.environment(DBUS_SESSION_BUS_ADDRESS=None, XDG_RUNTIME_DIR=runtime),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=BUS_CALL_SECONDS * 3)
        return process.returncode, process.stdout, process.stderr, time.monotonic() - started

    def test_a_bus_that_never_answers(self):
        """A socket that takes the connection and says nothing."""
        silent = os.path.join(self.scratch, "silent")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(silent)
        listener.listen(8)
        try:
            self.assert_told(self.run_notify(DBUS_SESSION_BUS_ADDRESS="unix:path=" + silent),
                             "Il bus di sessione non risponde entro 5 secondi", BUS_CALL_SECONDS)
        finally:
            listener.close()

    def test_a_server_that_never_answers(self):
        mock = self.bus.start_mock(template=False)
        mock.AddMethod(SERVER, "GetCapabilities", "", "as", "import time; time.sleep(20); ret = []")
        self.assert_told(self.run_notify(), "Il bus di sessione non risponde entro 5 secondi",
                         BUS_CALL_SECONDS)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SYSTEM_FAULTS = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    OLD_LIBSYSTEMD = os.path.abspath(sys.argv.pop(1))
    if FAKETIME is None:
        sys.exit("libfaketime is missing (Debian package faketime)")
    for program in ("dbus-daemon", "setpriv"):
        if shutil.which(program) is None:
            sys.exit("%s is missing; the test command installs it" % program)
    unittest.main(verbosity=2)
