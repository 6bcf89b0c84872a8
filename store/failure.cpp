/*
 * Turns a step and its error code into text in code page 437. The code that meets a failure
 * captures the platform's error in a Failure at once, and whoever reports it later asks separately
 * for the step's words and for the reason. Fixed texts are literals, the others are formatted into
 * static buffers, so the caller frees nothing and a later call can overwrite an earlier result.
 */
#include "store/failure.h"

#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/desktop_bus.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "store/memo_record.h"

// Reads the error when called, so it must run before any clean-up that sets another; open_trusted
// saves and restores the error around release_name for this reason.
Failure failure_at(Step step) { return {step, last_error(), nullptr}; }

// With no default label, a compiler can warn of a Step left without a case. Step::none breaks out
// to the empty string at the end, so the result is never null.
const char* failure_words(Step step) {
  switch (step) {
    case Step::none: break;
    case Step::memo_missing: return "Manca il file " MEMO_FILE_SHOWN;
    case Step::memo_not_read: return "Impossibile leggere " MEMO_FILE_SHOWN;
    case Step::memo_read_failed: return "Errore di lettura di " MEMO_FILE_SHOWN;
    case Step::memo_not_writable: return "Impossibile scrivere in " MEMO_FILE_SHOWN;
    case Step::directory_read_only: return "Directory di " MEMO_FILE_SHOWN " non scrivibile";
    case Step::memo_not_appended: return "Impossibile aggiungere a " MEMO_FILE_SHOWN;
    // The space after \x8A ends the hex escape; a letter from a to f right there would be read as
    // part of it.
    case Step::check_running: return "Un altro controllo delle scadenze \x8A in corso.";
    // Shown as a notice between two attempts: waiting_if_busy tells it when the try without
    // waiting finds the lock held, then waits up to LOCK_WAIT_MS, derived from the same constant
    // printed here.
    case Step::memo_busy: {
      static char waiting[128];
      std::snprintf(waiting, sizeof waiting,
                    MEMO_FILE_SHOWN " bloccato da un altro programma: attendo al pi\x97 %d secondi",
                    LOCK_WAIT_SECONDS);
      return waiting;
    }
    case Step::memo_not_locked: return "Impossibile bloccare " MEMO_FILE_SHOWN;
    case Step::copy_not_made: return "Impossibile creare il file " TEMP_FILE_NAME;
    case Step::copy_not_written: return "Impossibile scrivere il file " TEMP_FILE_NAME;
    case Step::memo_not_replaced: return "Impossibile sostituire " MEMO_FILE_SHOWN;
    case Step::memo_not_synced: return "Impossibile registrare " MEMO_FILE_SHOWN;
    case Step::link_not_trusted: return "Collegamento " MEMO_FILE_SHOWN " non seguito";
    case Step::directory_not_entered: return "Impossibile accedere alla directory di SCADORIN_DIR";
    case Step::calendar_not_written:
      return "Impossibile scrivere il calendario sull'uscita standard";
    case Step::output_not_written: return "Impossibile scrivere sull'uscita standard";
    case Step::add_usage: return "Uso: scadorin --add GGMMAA \"descrizione\" [GGG]";
    case Step::bad_date: return "Data non valida (GGMMAA, un giorno che esiste)";
    case Step::bad_description: {
      static char words[128];
      std::snprintf(
          words, sizeof words,
          "Descrizione non valida (al pi\x97 %d caratteri, nessun carattere di controllo)",
          DESCRIPTION_WIDTH);
      return words;
    }
    case Step::bad_notice: {
      static char words[128];
      std::snprintf(words, sizeof words, "Preavviso non valido (un numero da %d a %d)",
                    LOWEST_NOTICE, LARGEST_NOTICE);
      return words;
    }
    case Step::notify_not_built: return "Questa versione di scadorin non ha le notifiche";
    case Step::bus_library_missing: {
      static char words[128];
      std::snprintf(words, sizeof words, "Impossibile caricare %s per le notifiche", BUS_LIBRARY);
      return words;
    }
    case Step::bus_missing: return "Nessun bus di sessione D-Bus per la notifica";
    case Step::notification_server_missing:
      return "Nessun server delle notifiche sul bus di sessione: notifica non inviata";
    case Step::bus_not_answering: {
      static char late[128];
      std::snprintf(late, sizeof late,
                    "Il bus di sessione non risponde entro %d secondi: notifica non inviata",
                    BUS_CALL_SECONDS);
      return late;
    }
    case Step::notification_not_sent: return "Impossibile inviare la notifica";
    case Step::terminal_not_started: return "Impossibile avviare il terminale";
    case Step::vdir_usage: return "Uso: scadorin --vdir DIRECTORY";
    case Step::vdir_not_opened: return "Impossibile aprire la directory";
    case Step::vdir_not_made: return "Impossibile creare la directory";
    case Step::vdir_not_written: return "Impossibile scrivere nella directory";
    case Step::vdir_file_not_ours: return "File di un altro programma al posto di un evento";
    case Step::vdir_too_many: return "Troppi promemoria per la directory";
  }
  return "";
}

// Zero is answered before strerror, which has a text even for success. The platform layer's own
// codes need words here: memo_not_replaced with FILE_CHANGED is told as a file that cannot be
// replaced, changed by another program.
const char* failure_reason(const Failure& failure) {
  switch (failure.error) {
    case 0: return nullptr;
    case NOT_A_REGULAR_FILE: return "non \x8A un file regolare";
    case HAS_OTHER_LINKS: return "ha altri collegamenti fisici";
    case OWNER_NOT_KEPT: return "proprietario non conservabile";
    case FILE_CHANGED: return "cambiato da un altro programma";
    case LOCK_HELD: return "bloccato da un altro programma";
    case UNTRUSTED_LINK: return "collegamento di un altro utente";
    default: break;
  }
  static char reason[256];
  return locale_text_to_cp437(std::strerror(failure.error), reason, sizeof reason);
}

const char* memo_file_kept_words() { return MEMO_FILE_SHOWN " non \x8A stato modificato."; }

const char* replaced_characters_words() { return "Caratteri sostituiti con \"?\":"; }

const char* memo_file_saved_words() { return MEMO_FILE_SHOWN " \x8A stato aggiornato."; }

const char* memo_not_stored_words() { return "Il promemoria non \x8A stato registrato."; }

// Copies the name, because resolve_memo passes a local array that is gone by the time the Failure
// is reported. A name of 63 characters makes 85 in all; a result past 127 is cut.
const char* link_owner_words(const char* owner) {
  static char words[128];
  std::snprintf(words, sizeof words, "appartiene all'utente %s", owner);
  return words;
}

// Only a count of 1 takes the singular, "1 riga" and "esportata"; 0 and 2 both give "righe" and
// "esportate".
const char* lines_left_out_words(unsigned long count) {
  static char words[128];
  std::snprintf(words, sizeof words, "%lu %s di " MEMO_FILE_SHOWN " non %s: data non valida", count,
                count == 1 ? "riga" : "righe", count == 1 ? "esportata" : "esportate");
  return words;
}
