#pragma once
// Screen texts that more than one test holds the program to, spelled once.

#include <string>

// The daily check's action prompt, as it stands on the screen from its
// first word to its question mark.
inline const std::string ACTION_PROMPT = "Elimino, Anno prossimo, Mese prossimo :  Quale ?";
