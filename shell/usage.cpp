/*
 * Compares the first argument with two fixed words and writes the matching text to the console, so
 * the console must be started before the call. The usage is one constant joined at compile time
 * from literals and the file name macros, which must therefore stay string literals. It is printed
 * as an argument of "%s", so a percent sign added to it would come out as it is.
 */
#include "shell/usage.h"

#include <cstring>

#include "console/console.h"
#include "store/memo_record.h"

namespace {

// Code page 437, as every text of the system; it fits one 80 x 25 screen
// with the shell's next prompt.
constexpr char USAGE_TEXT[] =
    "Uso: scadorin [-d | -q]\n"
    "     scadorin --add GGMMAA \"descrizione\" [GGG] | --notify\n"
    "     scadorin --ics > scadenze.ics | --vdir DIRECTORY | --help | --version\n"
    "  scadorin          elenca i promemoria e ne chiede di nuovi: la data\n"
    "                    (GGMMAA), la descrizione e i giorni di preavviso\n"
    "  scadorin -d, -q   controllo delle scadenze (o -D; -q tace se nulla scade):\n"
    "                    per ogni promemoria in preavviso chiede se eliminarlo,\n"
    "                    spostarlo di un anno o di un mese, o lasciarlo com'\x8A\n"
    "  scadorin --add    aggiunge un promemoria senza chiedere nulla (preavviso\n"
    "                    da -99 a 999, vuoto se manca)\n"
    "  scadorin --ics    i promemoria in iCalendar; --vdir: un .ics per promemoria\n"
    "  scadorin --notify le scadenze di oggi in una notifica del desktop (D-Bus)\n"
    "File: " MEMO_FILE_NAME
    "   i promemoria, nella directory corrente o in SCADORIN_DIR\n"
    "  " TEMP_FILE_NAME
    "               la copia che il controllo scrive e rinomina su " MEMO_FILE_NAME
    "\n"
    "Ambiente:\n"
    "  SCADORIN_DIR      la directory di " MEMO_FILE_NAME
    " (non impostata: la corrente)\n"
    "  SCADORIN_VDIR     la directory di --vdir, aggiornata a ogni modifica\n"
    "  NO_COLOR          impostata e non vuota: niente colori\n"
    "  SCADORIN_TERMINAL il terminale che il clic sulla notifica apre\n"
    "  LC_ALL, LC_CTYPE, LANG, LC_MESSAGES   i caratteri, la lingua degli errori\n"
    "Il controllo a ogni accesso: mkdir -p ~/promemoria, poi in ~/.profile\n"
    "  export SCADORIN_DIR=~/promemoria\n"
    "  case $- in *i*) [ -t 0 ] && [ -t 1 ] && command -v scadorin >/dev/null &&\n"
    "    scadorin -q ;; esac\n";

}  // namespace

// The argument must not be null, as strcmp reads it; main passes "" when there is none, which
// matches neither word and gives false.
bool show_usage(const char* first_argument) {
  // Whole words are compared, case included: "--Help" gives false, and main goes on to its modes.
  if (std::strcmp(first_argument, "--version") == 0)
    write_console_text("scadorin %s\n", SCADORIN_VERSION);
  else if (std::strcmp(first_argument, "--help") == 0)
    write_console_text("%s", USAGE_TEXT);
  else
    return false;
  // On true, main ends with status 0 before it enters SCADORIN_DIR, so help works even when that
  // directory cannot be entered.
  return true;
}
