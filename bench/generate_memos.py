#!/usr/bin/env python3
"""Writes a memo file of COUNT memos and the same memos as a remind(1) file.

Dates are spread over the years from July 2024 to the end of 2049 (the last
year the two-digit field reaches), and no memo is due on the fixed date,
15 June 2024: every memo is further away than its notice days, both in the
program's own 30.5-day-month calendar and in the real one that remind uses,
with a margin of a few days for the difference between them.

The output is the same for the same arguments: the seed is fixed.
"""

import argparse
import datetime
import random

TODAY = datetime.date(2024, 6, 15)
FIRST = datetime.date(2024, 7, 1)
LAST = datetime.date(2049, 12, 31)
DESCRIPTION_WIDTH = 35
NOTICE_WIDTH = 3
LARGEST_NOTICE = 999
MARGIN = 5  # the two calendars differ by at most 3 days within a year

# Plain letters only: remind gives "%" and "[" a meaning in a message.
WORDS = (
    "pagare bolletta luce gas acqua telefono affitto rata mutuo assicurazione "
    "auto bollo revisione tagliando medico dentista visita controllo analisi "
    "compleanno anniversario mamma papa nonna zio amico riunione scuola "
    "consegna progetto relazione esame tasse dichiarazione redditi banca "
    "abbonamento treno rinnovo passaporto carta identita patente condominio"
).split()

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def day_number(day, month, year_since_1900):
    """The program's day number: 365-day years, 30.5-day months, 16 bits."""
    p = int((2 * day + 61 * (month - 1)) / 2)
    value = ((year_since_1900 - 80) * 365 + p) & 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("count", type=int, help="number of memos")
    parser.add_argument("memo_file", help="the memo file to write (DOS text)")
    parser.add_argument("remind_file", nargs="?", help="the remind file to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first-year", type=int, default=FIRST.year,
                        help="no memo before 1 January of this year (default: July 2024)")
    args = parser.parse_args()
    first = max(FIRST, datetime.date(args.first_year, 1, 1))

    rng = random.Random(args.seed)
    today = day_number(TODAY.day, TODAY.month, TODAY.year - 1900)
    span = (LAST - first).days

    memos = open(args.memo_file, "wb")
    reminders = open(args.remind_file, "w", encoding="ascii") if args.remind_file else None
    for _ in range(args.count):
        date = first + datetime.timedelta(days=rng.randrange(span + 1))
        ahead = min((date - TODAY).days,
                    day_number(date.day, date.month, date.year - 1900) - today)
        notice = rng.randrange(min(LARGEST_NOTICE, ahead - MARGIN) + 1)

        words = []
        while len(" ".join(words)) < 12:
            words.append(rng.choice(WORDS))
        description = " ".join(words)[:DESCRIPTION_WIDTH].rstrip().capitalize()

        record = "%02d%02d%02d%-*s%*d\r\n" % (
            date.day, date.month, date.year % 100,
            DESCRIPTION_WIDTH, description, NOTICE_WIDTH, notice)
        memos.write(record.encode("ascii"))
        if reminders:
            reminders.write("REM %d %s %d +%d MSG %s\n" % (
                date.day, MONTHS[date.month - 1], date.year, notice, description))
    memos.close()
    if reminders:
        reminders.close()


if __name__ == "__main__":
    main()
