// The start-up settings file "data/init.txt": key = value lines read into `startupSettings` and
// `englishLanguage` before any window exists.
#pragma once

#include <cstdio>

// Reads "data/init.txt" from the current directory; true when the full-screen question must be
// asked (the file cannot be opened, or its "fullscreen" value asked for the question).
bool readStartupSettings();

// The same for a file at any path (tests and tools).
bool readStartupSettingsFile(const char* path);

// The same for a file already open for reading in binary mode; the file stays open.
bool readStartupSettingsFrom(FILE* file);

// Reads the next line (at most size - 1 characters, as fgets does; a longer line comes in pieces)
// into `line` and splits it into `key` and `value`, each `size` bytes: blanks are dropped, '/' or a
// newline ends the line, '=' switches from key to value. False at the end of the file, with `line`
// starting with a NUL.
bool readSettingsLine(char* line, FILE* file, char* key, char* value, int size);

// A decimal integer read as atoi reads one (leading white space, optional sign, the digits that
// follow; 0 when there are none), except that values beyond the 32-bit range saturate.
int settingsNumber(const char* text);
