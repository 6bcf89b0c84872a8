#pragma once
// The two arguments that ask about the program instead of running it.

// True for exactly "--help" or "--version".
bool is_usage_request(const char* first_argument);

// Writes the usage ("--help") or the version ("--version") to the console.
void show_usage(const char* first_argument);
