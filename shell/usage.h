#pragma once
// The two arguments that ask about the program instead of running it.

// For exactly "--help" or "--version", writes the usage or the version to
// the console and returns true; otherwise writes nothing.
bool show_usage(const char* first_argument);
