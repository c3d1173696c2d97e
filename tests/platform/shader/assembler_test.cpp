// The assembler's three steps (parse, check, emit); its D3DX entry points are tested with the
// D3DX room.
#include "platform/shader/assembler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kx::shader;

namespace {

// Feeds short shader programs, written as text, to the assembler and compares what comes out with
// values worked out by hand. The parse tests stop after the first step and look at the instruction
// list; the check tests run the whole assembler and look only at its error text. The emit tests
// turn the tokens back into a program with the decoder, so that operands can be compared field by
// field instead of as raw bits. The last test does the same with whole files from a test data
// folder. Nothing is shared between tests: each builds its own program, token vector and error
// string.
bool parse(const std::string& text, Program* program, std::string* errors = nullptr)
{
    Messages messages;
    messages.origin = "t";
    bool ok = parseProgram(text.data(), text.size(), program, &messages);
    if (errors != nullptr) {
        for (const std::string& line : messages.lines) {
            *errors += line + "\n";
        }
    }
    return ok;
}

// Runs all three steps and keeps only the error text: the tokens and the success flag are dropped,
// so an empty string stands for a program that assembled. The origin "memory" is what the expected
// messages begin with, as in "memory(2): error: ...".
std::string assembleErrors(const std::string& text)
{
    std::vector<DWORD> code;
    std::string errors;
    assembleProgram(text.data(), text.size(), "memory", &code, &errors);
    return errors;
}

// Opens the file in binary mode so that its line ends reach the assembler unchanged on every
// platform. A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

}  // namespace

TEST(ShaderParse, ReadsOperandsModifiersAndSelectors)
{
    Program p;
    // The text mixes spellings on purpose: one CR LF line end among plain LF ones, numbers with an
    // f suffix or without a leading digit, and both comment signs, ';' and '//'.
    ASSERT_TRUE(parse("ps.1.1\r\n"
                      "def c0, 1.0f, -0.5, 2, .25f\n"
                      "tex t0 ; sample\n"
                      "mul_x2_sat r0.rgb, 1-t0.a, -t0_bias.b // comment\n"
                      "+mad_d2 r0.a, -c0_bx2, t0_bx2, v0\n",
                      &p));
    EXPECT_FALSE(p.vertex);
    EXPECT_EQ(p.minor, 1);
    // The version line is not an instruction, so def, tex, mul and mad make four. The check is an
    // ASSERT because the lines below index into the vector.
    ASSERT_EQ(p.instructions.size(), 4u);
    const Instruction& def = p.instructions[0];
    EXPECT_EQ(def.opcode, Opcode::Def);
    EXPECT_EQ(def.values[0], 1.0f);
    EXPECT_EQ(def.values[1], -0.5f);
    EXPECT_EQ(def.values[2], 2.0f);
    EXPECT_EQ(def.values[3], 0.25f);
    const Instruction& mul = p.instructions[2];
    EXPECT_EQ(mul.line, 4);
    // One bit for each component, red or x lowest: .rgb is 1 + 2 + 4 = 7, and .a alone is 8, as
    // the mad below shows.
    EXPECT_EQ(mul.destination.mask, 0x7u);
    EXPECT_EQ(mul.destination.shift, 1);
    EXPECT_TRUE(mul.destination.saturate);
    EXPECT_EQ(mul.sources[0].modifier, SourceModifier::Complement);
    // A swizzle packs four 2-bit component numbers, the first in the lowest bits. A one-letter
    // selector fills all four: .a is 3, giving 3 + 12 + 48 + 192 = 0xFF, and .b is 2, giving 2 + 8
    // + 32 + 128 = 0xAA.
    EXPECT_EQ(mul.sources[0].swizzle, 0xFFu);
    // A minus sign and a suffix on the same operand become one combined modifier value, not two
    // flags, so -t0_bias has to read as BiasNegate and -c0_bx2 below as Bx2Negate.
    EXPECT_EQ(mul.sources[1].modifier, SourceModifier::BiasNegate);
    EXPECT_EQ(mul.sources[1].swizzle, 0xAAu);
    const Instruction& mad = p.instructions[3];
    EXPECT_TRUE(mad.coissue);
    // The shift field is a code, not a signed power of two: _x2 is held as 1 and the halving _d2
    // as 3.
    EXPECT_EQ(mad.destination.shift, 3);
    EXPECT_EQ(mad.destination.mask, 0x8u);
    EXPECT_EQ(mad.sources[0].modifier, SourceModifier::Bx2Negate);
    EXPECT_EQ(mad.sources[1].modifier, SourceModifier::Bx2);
    EXPECT_EQ(mad.sources[2].type, RegisterType::Input);
}

TEST(ShaderParse, VertexRegistersSwizzlesAndRelativeAddressing)
{
    Program p;
    // The offset may stand on either side of a0.x, with or without spaces inside the brackets, or
    // be left out; the three forms of c[...] here cover that.
    ASSERT_TRUE(parse("vs.1.1\n"
                      "mov a0.x, c3.x\n"
                      "add r11.xz, c[a0.x + 4].yx, -v15.wzyx\n"
                      "mov oT7.xy, c[ 2 + a0.x ]\n"
                      "mov oD1, c[a0.x]\n"
                      "mov oFog, r0.x\n"
                      "m4x4 oPos, v0, c0\n",
                      &p));
    ASSERT_EQ(p.instructions.size(), 6u);
    const Instruction& add = p.instructions[1];
    EXPECT_EQ(add.destination.type, RegisterType::Temp);
    EXPECT_EQ(add.destination.number, 11);
    // .xz leaves a gap in the mask: x is 1 and z is 4, together 5.
    EXPECT_EQ(add.destination.mask, 0x5u);
    EXPECT_TRUE(add.sources[0].relative);
    // For a relative operand the number holds the constant offset, here the 4 of c[a0.x + 4]; the
    // relative flag says that a0.x is added to it.
    EXPECT_EQ(add.sources[0].number, 4);
    // .yx repeats its last letter: .yxxx
    EXPECT_EQ(add.sources[0].swizzle, 1u | 0u << 2 | 0u << 4 | 0u << 6);
    // The reversed order .wzyx is 3 + 2 * 4 + 1 * 16 + 0 * 64 = 27, or 0x1B.
    EXPECT_EQ(add.sources[1].swizzle, 3u | 2u << 2 | 1u << 4 | 0u << 6);
    EXPECT_EQ(add.sources[1].modifier, SourceModifier::Negate);
    EXPECT_EQ(p.instructions[2].destination.type, RegisterType::TexCoordOut);
    EXPECT_EQ(p.instructions[2].sources[0].number, 2);
    EXPECT_TRUE(p.instructions[3].sources[0].relative);
    // With no offset written, c[a0.x] is still relative and its number is 0.
    EXPECT_EQ(p.instructions[3].sources[0].number, 0);
    EXPECT_EQ(p.instructions[4].destination.type, RegisterType::FogOut);
    EXPECT_EQ(p.instructions[5].destination.type, RegisterType::PositionOut);
}

TEST(ShaderParse, CoissueMarksInEveryPlacement)
{
    Program p;
    // '+' before the instruction, after blank and comment lines, and at the end of the previous line.
    ASSERT_TRUE(parse("ps.1.1\n"
                      "mul r0.rgb, v0, v1\n"
                      "\n"
                      "; a comment between the pair\n"
                      "+mul r0.a, v0, v1\n"
                      "mul r1.rgb, v0, v1 +\n"
                      "mov r1.a, v0\n"
                      "mov r0, r1\n",
                      &p));
    ASSERT_EQ(p.instructions.size(), 5u);
    // The flag sits on the second instruction of a pair, wherever the '+' was written. The '+'
    // that ends the line of mul r1.rgb therefore marks the mov r1.a after it, index 3, and leaves
    // the mul at index 2 unmarked.
    const bool expected[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.instructions[i].coissue, expected[i]) << i;
    }
}

TEST(ShaderAssemble, ErrorLinesNameOriginAndLine)
{
    struct Case {
        const char* text;
        const char* errors;
    };
    const Case cases[] = {
        {"vs.1.1\nmvo r0, v0\n", "memory(2): error: unknown instruction 'mvo'\n"},
        {"vs.1.1\nmov r0, v0\n\nadd r0, v0\nmov r0, q1\n",
         "memory(4): error: 'add' takes 3 operands, found 2\nmemory(5): error: unknown register 'q1'\n"},
        {"ps.1.4\ntexld r0, t0\n",
         "memory(1): error: version 'ps.1.4' is not supported: this assembler takes vs.1.0, vs.1.1 and ps.1.0 to ps.1.3\n"},
        {"; nothing but a comment\n", "memory(1): error: no version line: the text must start with vs.1.0, vs.1.1 or "
                                      "ps.1.0 to ps.1.3\n"},
        {"mov r0, v0\n", "memory(1): error: expected a version (vs.1.0, vs.1.1 or ps.1.0 to ps.1.3), found 'mov r0, v0'\n"},
        {"vs.2.0\n", "memory(1): error: version 'vs.2.0' is not supported: this assembler takes vs.1.0, vs.1.1 and "
                     "ps.1.0 to ps.1.3\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assembleErrors(c.text), c.errors) << c.text;
    }
}

// Each row: a program and a piece of the error it must give, or "" when it must assemble.
TEST(ShaderCheck, VersionRules)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Vertex rows that must assemble all write oPos, since a program without it is refused. A
    // matrix macro is judged by every row it reads: m4x4 with c93 reads c93 to c96, and c96 is
    // past the last constant, c95. The same constant twice counts as one register, so mad with c1,
    // c1 passes where add with c0, c1 fails. A texture matrix sequence must use neighbouring
    // stages and one source: a pad on t1 finished on t3 is refused, and so is a pad reading t0
    // finished by an instruction reading t1.
    const Case cases[] = {
        // vertex registers and instructions
        {"vs.1.0\nmov r11, v15\nmov oT7, c95\nmov oD1, r11\nmov oPos, v0\n", ""},
        {"vs.1.0\nmov r12, v0\nmov oPos, v0\n", "register 'r12' does not exist in vs.1.0"},
        {"vs.1.1\nmov oPos, c96\n", "register 'c96' does not exist"},
        {"vs.1.1\nmov oPos, v16\n", "register 'v16' does not exist"},
        {"vs.1.1\nmov oT8, v0\nmov oPos, v0\n", "register 'oT8' does not exist"},
        {"vs.1.1\nmov v0, r0\nmov oPos, v0\n", "register 'v0' cannot be written"},
        {"vs.1.1\nmov r0, oPos\nmov oPos, v0\n", "register 'oPos' cannot be read"},
        {"vs.1.1\nmov r0, v0\n", "the program never writes oPos"},
        {"vs.1.1\nadd oPos, c0, c1\n", "only one constant register may be read"},
        {"vs.1.1\nadd oPos, v0, v1\n", "only one input register may be read"},
        {"vs.1.1\nmad oPos, v0, c1, c1\n", ""},
        {"vs.1.0\nm4x4 oPos, c5, c5\n", "only one constant register may be read"},  // rows read c5 and c6..c8
        {"vs.1.0\nm4x4 oPos, v0, c5\n", ""},
        {"vs.1.0\nm4x4 oPos, v0, v0\n", "only one input register may be read"},  // rows read v0 and v1..v3
        {"vs.1.0\nm3x2 oPos, v1, v0\n", "only one input register may be read"},
        {"vs.1.1\nmov_sat oPos, v0\n", "instruction modifiers are not available in vs.1.1"},
        {"vs.1.1\nmov oPos, v0_bx2\n", "vertex programs take only the '-' source modifier"},
        {"vs.1.1\nlrp oPos, v0, r0, r1\n", "instruction 'lrp' is not available in vs.1.1"},
        {"vs.1.1\ntex t0\nmov oPos, v0\n", "instruction 'tex' is not available in vs.1.1"},
        {"vs.1.0\nmov a0.x, c0.x\nmov oPos, v0\n", "a0 needs vs.1.1"},
        {"vs.1.0\nmov oPos, c[a0.x + 1]\n", "relative addressing with a0 needs vs.1.1"},
        {"vs.1.1\nmov a0.x, c0.x\nmov oPos, c[a0.x + 1]\n", ""},
        {"vs.1.1\nadd a0.x, c0.x, r0\nmov oPos, v0\n", "a0 can only be written by 'mov a0.x, ...'"},
        {"vs.1.1\nm4x4 oPos, v0, c93\n", "register 'c96' does not exist"},
        {"vs.1.1\nm4x4 r0, r0, c0\nmov oPos, r0\n", "cannot be one of its sources"},
        {"vs.1.1\nm3x3 r0, v0, c0.x\nmov oPos, v0\n", "takes no modifier, selector or a0"},
        {"vs.1.1\n+mov oPos, v0\n", "co-issue '+' is only for pixel programs"},
        {"vs.1.1\ndef c95, 1, 2, 3, 4\nmov oPos, c95\n", ""},
        {"vs.1.1\ndef r0, 1, 2, 3, 4\nmov oPos, v0\n", "def needs a constant register c0..c95"},
        // pixel registers, masks, selectors and modifiers
        {"ps.1.1\ntex t3\nmov r1, t3\nmov r0, c7\n", ""},
        {"ps.1.1\nmov r2, v0\n", "register 'r2' cannot be written in ps.1.1"},
        {"ps.1.1\nmov r0, c8\n", "register 'c8' cannot be read in ps.1.1"},
        {"ps.1.1\nmov r0, v2\n", "register 'v2' cannot be read in ps.1.1"},
        {"ps.1.1\ntex t4\nmov r0, t0\n", "writes a texture register t0..t3"},
        {"ps.1.1\nmov r0.rg, v0\n", "write masks in ps.1.1 are .rgb, .a or none"},
        {"ps.1.1\nmov r0.xyz, v0.w\n", ""},
        {"ps.1.1\nmov r0, v0.g\n", "source selectors in ps.1.1 are .a, .b or none"},
        {"ps.1.0\nmov r0, v0.b\n", "source selectors in ps.1.0 are .a or none"},
        {"ps.1.1\nmov r0, v0_x2\n", "source modifier '_x2' needs ps.1.4"},
        {"ps.1.1\nmov_x4_d2 r0, v0\n", "bad instruction modifier '_d2'"},
        {"ps.1.1\nmov_x8 r0, v0\n", "bad instruction modifier '_x8'"},
        {"ps.1.1\nmov r0, -1-v0\n", "the 1-x complement takes no other source modifier"},
        // instructions by version and their order
        {"ps.1.1\ncmp r0, v0, v1, c0\n", "instruction 'cmp' needs ps.1.2 or later"},
        {"ps.1.2\ncmp r0, v0, v1, c0\ndp4 r1, v0, c0\n", ""},
        {"ps.1.1\ntex t0\ntexdp3 t1, t0\nmov r0, t1\n", "instruction 'texdp3' needs ps.1.2"},
        {"ps.1.3\ntex t0\ntexdp3tex t1, t0\nmov r0, t1\n", ""},
        {"ps.1.1\nrcp r0, v0\n", "instruction 'rcp' is not available in ps.1.1"},
        {"ps.1.1\nmov r0, v0\ntex t0\n", "texture instruction 'tex' after an arithmetic instruction"},
        {"ps.1.1\ntex t0\ntex t0\nmov r0, t0\n", "t0 is already written by a texture instruction"},
        {"ps.1.1\ntex t0\ntexbem t1, t1\nmov r0, t1\n", "reads a texture register of an earlier stage"},
        {"ps.1.1\ntex t0\ntexbem t1, t0_bx2\nmov r0, t1\n", "'texbem' takes no _bx2 on its source before ps.1.2"},
        {"ps.1.2\ntex t0\ntexbeml t1, t0_bx2\nmov r0, t1\n", ""},
        {"ps.1.1\ncnd r0, r1.a, v0, v1\n", "the condition of 'cnd' must be r0.a"},
        {"ps.1.1\nmov r0.a, v0\ncnd r0, r0.a, v0, v1\n", ""},
        // texture matrix sequences
        {"ps.1.1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2\n", ""},
        {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t3, t0\nmov r0, t3\n", "texm3x2pad must be followed"},
        {"ps.1.1\ntex t0\ntexm3x2tex t1, t0\nmov r0, t1\n", "'texm3x2tex' must follow texm3x2pad"},
        {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3\n", ""},
        // texm3x2depth: ps.1.3, after its pad, and its register is spent
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2depth t2, t0_bx2\nmov r0, t0\n", ""},
        {"ps.1.2\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n", "instruction 'texm3x2depth' needs ps.1.3"},
        {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n", "instruction 'texm3x2depth' needs ps.1.3"},
        {"ps.1.3\ntex t0\ntexm3x2depth t1, t0\nmov r0, t0\n", "'texm3x2depth' must follow texm3x2pad"},
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t3, t0\nmov r0, t0\n",
         "texm3x2pad must be followed by texm3x2tex or texm3x2depth"},
        {"ps.1.3\ntex t0\ntex t1\ntexm3x2pad t2, t0\ntexm3x2depth t3, t1\nmov r0, t0\n",
         "texm3x2pad must be followed by texm3x2tex or texm3x2depth"},
        {"ps.1.3\ntex t0\ntexm3x3pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n", "texm3x3pad must be followed by the rest"},
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t2\n",
         "t2 holds the depth of texm3x2depth and cannot be used after it"},
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\nmov t2, v0\n",
         "t2 holds the depth of texm3x2depth"},
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\ntexbem t3, t2\nmov r0, t3\n",
         "t2 holds the depth of texm3x2depth"},
        {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\nmov r0, t2\n", "unfinished texm3x2 / texm3x3"},
        {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n",
         "instruction 'texm3x3' needs ps.1.2"},
        // slot limits and co-issue pairing
        {"ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0.rgb, v0\n+mov r0.a, v1\n",
         ""},
        {"ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0, v0\n",
         "memory(10): error: too many arithmetic instructions: ps.1.1 allows 8"},
        {"ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntexcoord t3\nmov r0, t0\n", "too many texture instructions"},
        {"ps.1.1\nmov r0.rgb, v0\n+mov r0.rgb, v1\n", "must pair an .rgb write with an .a write"},
        {"ps.1.1\nmov r0, v0\n+mov r1.a, v1\n", "must pair an .rgb write with an .a write"},
        {"ps.1.1\nmov r0, v0 +\n", "'+' at the end of the program co-issues nothing"},
        {"ps.1.1\nmov r0.rgb, v0 +\nnop\n", "nop cannot be co-issued"},
    };
    for (const Case& c : cases) {
        const std::string errors = assembleErrors(c.text);
        // A row that must assemble has to give no message at all, so even a single unexpected
        // complaint fails it.
        if (c.error[0] == '\0') {
            EXPECT_EQ(errors, "") << c.text;
        } else {
            // Only a piece is searched for, so a row may draw further errors beside the one it is
            // about. The full text is printed on failure to show which rule answered instead.
            EXPECT_NE(errors.find(c.error), std::string::npos) << c.text << "\ngave: " << errors;
        }
    }
}

TEST(ShaderCheck, VertexSlotLimitCountsMacroExpansions)
{
    std::string ok = "vs.1.1\n";
    // The limit applies to the expanded code, not to the lines of the text: 32 lines of m4x4
    // already fill the 128 slots.
    for (int i = 0; i < 32; ++i) {
        ok += "m4x4 r1, v0, c0\n";  // 4 slots each: 128 in all
    }
    std::string over = ok + "mov oPos, r1\n";
    // Turns the destination of the last macro into oPos, since a vertex program that never writes
    // it is refused. Adding a mov for that would cost a slot and break the limit this string has
    // to meet exactly.
    ok.replace(ok.rfind("r1"), 2, "oPos");
    EXPECT_EQ(assembleErrors(ok), "");
    EXPECT_NE(assembleErrors(over).find("memory(34): error: too many instructions: vs.1.1 allows 128"),
              std::string::npos);
}

TEST(ShaderEmit, ExpandsMacrosAndReadsBack)
{
    std::vector<DWORD> code;
    std::string errors;
    // Covers two things that expansion must get right: a destination mask that skips a row, and a
    // source modifier that has to be repeated on every row.
    const std::string text = "vs.1.1\ndef c10, 1, 2, 3, 4\nm3x3 r0.xz, v1, c4\nm4x4 oPos, -v0, c0\nmov oD0, c[a0.x + 7].wzyx\n";
    ASSERT_TRUE(assembleProgram(text.data(), text.size(), "memory", &code, &errors)) << errors;
    EXPECT_EQ(code.front(), D3DVS_VERSION(1, 1));
    EXPECT_EQ(code.back(), kEndToken);
    // The length counts the version token and the end token too, so it equals the size of the
    // whole vector.
    EXPECT_EQ(codeLength(code.data()), code.size());
    Program p;
    ASSERT_TRUE(decodeProgram(code.data(), &p, &errors)) << errors;
    EXPECT_TRUE(p.vertex);
    EXPECT_EQ(p.minor, 1);
    // def, two dp3 (the mask leaves out y), four dp4, mov
    ASSERT_EQ(p.instructions.size(), 8u);
    EXPECT_EQ(p.instructions[0].opcode, Opcode::Def);
    EXPECT_EQ(p.instructions[0].values[3], 4.0f);
    EXPECT_EQ(p.instructions[0].destination.number, 10);
    // Row k of a matrix macro writes component k and reads the constant k places after the one
    // named. For m3x3 r0.xz with c4, x comes from c4 and z from c6; the y row, which would read
    // c5, is not emitted. The masks are therefore 1 and 4, not 1 and 2.
    const int dp3Rows[] = {4, 6};
    const unsigned dp3Masks[] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        const Instruction& in = p.instructions[1 + k];
        EXPECT_EQ(in.opcode, Opcode::Dp3);
        EXPECT_EQ(in.destination.mask, dp3Masks[k]);
        EXPECT_EQ(in.sources[1].number, dp3Rows[k]);
        EXPECT_EQ(in.sources[0].type, RegisterType::Input);
    }
    // The four dp4 follow the def and the two dp3, hence the offset 3. Row k writes only bit k of
    // oPos and reads constant k, and the minus sign on v0 must be present in each row.
    for (int k = 0; k < 4; ++k) {
        const Instruction& in = p.instructions[3 + k];
        EXPECT_EQ(in.opcode, Opcode::Dp4);
        EXPECT_EQ(in.destination.type, RegisterType::PositionOut);
        EXPECT_EQ(in.destination.mask, 1u << k);
        EXPECT_EQ(in.sources[0].modifier, SourceModifier::Negate);
        EXPECT_EQ(in.sources[1].number, k);
    }
    const Instruction& mov = p.instructions[7];
    EXPECT_TRUE(mov.sources[0].relative);
    EXPECT_EQ(mov.sources[0].number, 7);
    // 0x1B is .wzyx, so swizzle, offset and relative flag all survive together on one operand.
    EXPECT_EQ(mov.sources[0].swizzle, 0x1Bu);
}

TEST(ShaderEmit, PixelProgramRoundTripKeepsModifiersAndCoissue)
{
    std::vector<DWORD> code;
    std::string errors;
    const std::string text = "ps.1.3\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\n"
                             "mad_x4_sat r1.rgb, 1-t2, -t0_bias.b, c7\n+lrp_d2 r1.a, r0.a, v1_bx2, -v0_bx2\n"
                             "cnd r0, r0.a, r1, t0\n";
    ASSERT_TRUE(assembleProgram(text.data(), text.size(), "memory", &code, &errors)) << errors;
    Program parsed;
    Messages messages;
    // The text is parsed a second time because assembleProgram hands back tokens only; this
    // program is the reference for the decoded one.
    ASSERT_TRUE(parseProgram(text.data(), text.size(), &parsed, &messages));
    Program decoded;
    ASSERT_TRUE(decodeProgram(code.data(), &decoded, &errors)) << errors;
    // The two lists can be compared index by index because this text holds no matrix macro, so
    // each line gives one instruction. The size has to match first, as the loop indexes both
    // vectors.
    ASSERT_EQ(decoded.instructions.size(), parsed.instructions.size());
    EXPECT_FALSE(decoded.vertex);
    EXPECT_EQ(decoded.minor, 3);
    for (size_t i = 0; i < parsed.instructions.size(); ++i) {
        const Instruction& a = parsed.instructions[i];
        const Instruction& b = decoded.instructions[i];
        EXPECT_EQ(a.opcode, b.opcode) << i;
        EXPECT_EQ(a.coissue, b.coissue) << i;
        EXPECT_EQ(a.destination.type, b.destination.type) << i;
        EXPECT_EQ(a.destination.number, b.destination.number) << i;
        EXPECT_EQ(a.destination.mask, b.destination.mask) << i;
        EXPECT_EQ(a.destination.shift, b.destination.shift) << i;
        EXPECT_EQ(a.destination.saturate, b.destination.saturate) << i;
        // The operand count comes from the parsed side, which is the reference. Constant values
        // are not compared, as the text has no def.
        for (int k = 0; k < a.sourceCount; ++k) {
            EXPECT_EQ(a.sources[k].type, b.sources[k].type) << i;
            EXPECT_EQ(a.sources[k].number, b.sources[k].number) << i;
            EXPECT_EQ(a.sources[k].swizzle, b.sources[k].swizzle) << i;
            EXPECT_EQ(a.sources[k].modifier, b.sources[k].modifier) << i;
        }
    }
}

TEST(ShaderEmit, DecodeRefusesMalformedCode)
{
    const std::vector<std::vector<DWORD>> bad = {
        {0x12345678u, kEndToken},                                      // no version
        {D3DVS_VERSION(1, 1), 0x000000FEu, kEndToken},                 // unknown opcode
        {D3DVS_VERSION(1, 1), 0x00000101u, 0, kEndToken},              // mov with one parameter
        {D3DVS_VERSION(1, 1), 0x00000219u, 0, 0, kEndToken},           // a macro in code
        {D3DVS_VERSION(1, 1), 0x00000201u, 0x0000F800u, 0, kEndToken}, // register type out of range
    };
    // Each entry must be refused in two ways: the decoder returns false and says why, and
    // codeLength gives 0, which is its answer for code it cannot measure. On failure the token
    // after the version is printed to tell the entries apart.
    for (const auto& code : bad) {
        Program p;
        std::string error;
        EXPECT_FALSE(decodeProgram(code.data(), &p, &error)) << code[1];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(codeLength(code.data()), 0u);
    }
    // Code that never ends is refused, not read past its limit.
    std::vector<DWORD> endless(kMaxCodeTokens + 8, 0x00000000u);  // nop, nop, ...
    // A valid version replaces the first zero token, so the refusal cannot come from a missing
    // version. No end token follows anywhere, and the vector is 8 tokens longer than
    // kMaxCodeTokens, so a decoder that stops at its limit stays inside it.
    endless[0] = D3DPS_VERSION(1, 1);
    Program p;
    // The error text is optional: a null pointer is passed here and only the result matters.
    EXPECT_FALSE(decodeProgram(endless.data(), &p, nullptr));
}

TEST(ShaderAssemble, RealProgramTexts)
{
    // KALVEX_TESTDATA_DIR is not defined in the code here; it has to come from the build as a
    // string that names the test data folder.
    const std::filesystem::path folder = std::filesystem::path(KALVEX_TESTDATA_DIR) / "shaders";
    if (!std::filesystem::exists(folder)) {
        // A missing folder skips the test and leaves the function here. A folder that exists but
        // is empty is treated differently: it fails at the count after the loop.
        GTEST_SKIP() << "no real shader texts at " << folder;
    }
    int checked = 0;
    // Every entry directly in the folder is taken as a program, in no fixed order, so a file added
    // there has to assemble unless its name matches one of the two exceptions below.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = readText(entry.path());
        std::vector<DWORD> code;
        std::string errors;
        const bool ok = assembleProgram(text.data(), text.size(), name, &code, &errors);
        // The file name decides the expected result: ".ps14." anywhere in it marks a program for a
        // version the assembler does not take, which must be refused with that very reason.
        if (name.find(".ps14.") != std::string::npos) {
            EXPECT_FALSE(ok) << name;
            // The file name was passed as the origin, so a message has to contain it followed by
            // the bracket that opens the line number.
            EXPECT_NE(errors.find(name + "("), std::string::npos) << errors;
            EXPECT_NE(errors.find("version 'ps.1.4' is not supported"), std::string::npos) << errors;
        } else if (name == "irrlicht_d3d8_parallaxmap.vs11.txt") {
            // It defines c96, one past the 96 constants of vs.1.1.
            EXPECT_FALSE(ok);
            EXPECT_NE(errors.find("register 'c96' does not exist in vs.1.1"), std::string::npos) << errors;
        } else {
            // EXPECT rather than ASSERT lets the loop go on, so one run names every file that
            // fails.
            EXPECT_TRUE(ok) << name << "\n" << errors;
            Program p;
            EXPECT_TRUE(decodeProgram(code.data(), &p, &errors)) << name;
        }
        ++checked;
    }
    // Without this, a folder with no files in it would pass with nothing tested.
    EXPECT_GT(checked, 0);
}
