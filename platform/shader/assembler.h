// The vs.1.0/1.1 and ps.1.0..1.3 assembler in three steps, each usable alone: parsing text into a
// Program (syntax only), checking a Program against the rules of its version, and emitting code
// (encodeProgram of code.h).
#pragma once

#include "platform/shader/code.h"

#include <string>
#include <vector>

namespace kx::shader {

// Error lines in the form "origin(line): error: text".
struct Messages {
    std::string origin;
    std::vector<std::string> lines;
    void error(int line, const std::string& text);
};

// Reads the version line and the instructions of `length` bytes of text. Syntax errors and
// unsupported versions go to `messages`; false when there was any.
bool parseProgram(const char* text, size_t length, Program* program, Messages* messages);

// Applies the limits of the program's version (instructions, registers, modifiers, masks,
// selectors, slot counts, texture-instruction order). False when any rule is broken.
bool checkProgram(const Program& program, Messages* messages);

// Parses, checks and emits. On success `code` holds the code and `errors` is empty; otherwise
// `errors` holds one line per error (each ending in '\n') and `code` is empty.
bool assembleProgram(const char* text, size_t length, const std::string& origin, std::vector<DWORD>* code,
                     std::string* errors);

}  // namespace kx::shader
