// Pieces shared by the vertex and pixel translators (internal to the platform).
#pragma once

#include "platform/shader/code.h"

#include <string>

namespace kx::shader {

// Decodes and checks code of the expected kind; false with a reason otherwise.
bool readCheckedProgram(const DWORD* code, bool vertex, Program* program, std::string* error);

// GLSL of a source operand given the GLSL of its register: swizzle, then modifier.
std::string modifiedSource(const std::string& registerExpression, const Source& source);

// The arithmetic result of one instruction over the sources s0..s2, from the opcode table.
std::string resultExpression(const Instruction& in);

// ".xz" for mask 0b0101, "" for the full mask.
std::string maskSuffix(unsigned mask);

// Number of programs translated so far in the process (both kinds), so that measurements can
// show that no program is translated while frames are drawn.
unsigned long translationCount();
void countTranslation();

// A float as a GLSL literal that reads back to the same value (inf and NaN included).
std::string floatLiteral(float value);

}  // namespace kx::shader
