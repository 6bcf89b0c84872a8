#!/bin/bash
# The manual page lints clean under groff and mandoc, and the Italian texts
# it quotes are the ones the program shows.
set -euo pipefail
man_page=$1
binary=$2
. "$(dirname "$0")/common.sh"

groff_messages=$(groff -ww -z -man "$man_page" 2>&1) || fail "groff failed: $groff_messages"
[ -z "$groff_messages" ] || fail "groff warnings:"$'\n'"$groff_messages"

if command -v mandoc >/dev/null; then
  mandoc_messages=$(mandoc -Tlint "$man_page" 2>&1) || true
  [ -z "$mandoc_messages" ] || fail "mandoc -Tlint:"$'\n'"$mandoc_messages"
else
  echo "mandoc not installed: linted with groff only"
fi

# The page as a reader sees it, without hyphenation, on one line.
rendered=$(groff -man -Tutf8 -rHY=0 -P-cbou "$man_page" 2>/dev/null | tr -s ' \n' '  ')

# Texts as the program holds them, in code page 437 (\x8A is e grave).
texts=(
  'Usa:        Scadorin     per inserire nuovi promemoria'
  'Inserisci:  Scadorin -d  in Autoexec.bat'
  'Promemoria presenti:'
  'Manca il file Memoria.Dat'
  'Inserisci nuovi pro-memoria:'
  'Data   GGMMAA :'
  'Descrizione   :'
  'Preavviso GGG :'
  'Confermi ?'
  'Oggi \x8A il '
  'Mancano '
  'Trascorso da '
  'Elimino, Anno prossimo, Mese prossimo :  Quale ?'
  'Elimino ?'
  'Anno prossimo'
  'Mese prossimo'
  'Inalterato'
  'Scadenzario controllato da:'
  'Un altro controllo delle scadenze \x8A in corso.'
  'non \x8A stato modificato.'
  'Impossibile creare il file'
  'Impossibile accedere alla directory di SCADORIN_DIR'
  'Nessun server delle notifiche sul bus di sessione: notifica non inviata'
  'Questa versione di scadorin non ha le notifiche'
  'Controlla'
  'scade oggi'
  'trascorsi '
)
for text in "${texts[@]}"; do
  program_text=$(printf '%b' "$text")
  LC_ALL=C grep -qaF -- "$program_text" "$binary" || fail "the program has no text '$text'"
  page_text=$(printf '%s' "$program_text" | iconv -f CP437 -t UTF-8 | tr -s ' ' ' ')
  [[ "$rendered" == *"$page_text"* ]] || fail "the manual page does not quote '$page_text'"
done

echo "man page: lint clean, ${#texts[@]} quoted texts match the program"
