#pragma once
// Terminal modes and the signals that end or suspend the program.

// Ctrl-C, SIGTERM and SIGHUP restore the terminal and end the program by the
// signal; Ctrl-Z suspends with the terminal restored, and resuming puts the
// key mode back. Called once at start-up.
void install_break_handlers();

// Ends the program as an ordinary exit: the console is flushed first.
[[noreturn]] void end_program(int status);
