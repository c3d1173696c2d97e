// Which model stands in the box's place: the stock box, or a model file from the command line
// (--model FILE) or handed over while the program runs (the page's drop or chooser).
#pragma once

#include <string>

// The model every new scene starts with; empty for the stock box. A model handed over later
// replaces it, so that a rebuild (F4) keeps what the user chose; one that cannot be used empties
// it, so that its message is shown once.
extern std::string startModelFile;

// The stock box's scene file.
extern const char* const stockBoxFile;
