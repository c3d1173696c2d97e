// Step 1 of the assembler: text to a Program. Knows the syntax of every version it accepts but
// none of their limits (those are check.cpp's).
#include "platform/shader/assembler.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace kx::shader {

void Messages::error(int line, const std::string& text)
{
    lines.push_back(origin + "(" + std::to_string(line) + "): error: " + text);
}

namespace {

// The cast to unsigned char matters here and in the other character tests: the ctype functions are
// undefined for negative values, which a plain char can hold.
std::string trim(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) {
        --end;
    }
    return s.substr(begin, end - begin);
}

std::string lower(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// A run of decimal digits as a number below 10000; false for anything else.
bool readNumber(const std::string& s, int* value)
{
    // The limit of four digits also keeps the sum below from overflowing. An empty string is
    // refused, so a register letter without a number does not pass as number 0.
    if (s.empty() || s.size() > 4) {
        return false;
    }
    int v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Accepts one trailing f, as in 1.5f. `value` may have been changed even when the result is false.
bool readFloat(const std::string& text, float* value)
{
    std::string s = trim(text);
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) {
        s.pop_back();
    }
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtof(s.c_str(), &end);
    // strtof stops at the first character it cannot use, so only a stop at the very end means that
    // the whole operand was a number; 1.5x fails here.
    return end == s.c_str() + s.size();
}

// Colour and position letters are equal, and a mask or selector may mix them. The index is the bit
// of a write mask and the two-bit code of a swizzle; -1 marks any other character.
int componentOf(char c)
{
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// A register name without selector: r3, v0, c12, a0, t1, oPos, oD1, oT7, oFog, oPts, and the
// relative forms c[a0.x], c[a0.x + 4], c[4 + a0.x].
bool readRegister(const std::string& text, RegisterType* type, int* number, bool* relative, std::string* why)
{
    const std::string s = lower(trim(text));
    *relative = false;
    // Spaces inside the brackets are dropped first, so `c[ a0.x + 4 ]` reads as a0.x+4 and yields
    // relative with number 4. Either order of the two parts works, and c[a0.x] alone leaves the
    // number at 0.
    if (s.size() >= 3 && s[0] == 'c' && s[1] == '[' && s.back() == ']') {
        std::string inside;
        for (char c : s.substr(2, s.size() - 3)) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                inside += c;
            }
        }
        *type = RegisterType::Const;
        *number = 0;
        // Only the first plus splits the text. A further one stays in the second part, which then
        // fails as a number.
        size_t plus = inside.find('+');
        std::string first = plus == std::string::npos ? inside : inside.substr(0, plus);
        std::string second = plus == std::string::npos ? "" : inside.substr(plus + 1);
        std::vector<std::string> parts{first};
        if (plus != std::string::npos) {
            parts.push_back(second);
        }
        for (const std::string& part : parts) {
            if (part == "a0.x") {
                if (*relative) {
                    *why = "a0.x appears twice";
                    return false;
                }
                *relative = true;
            } else if (!readNumber(part, number)) {
                *why = "bad constant index '" + part + "'";
                return false;
            }
        }
        return true;
    }
    struct Prefix {
        const char* name;
        RegisterType type;
        bool numbered;
    };
    // Spelled in lower case because the text was lowered above; a new entry has to follow suit.
    static const Prefix prefixes[] = {
        {"opos", RegisterType::PositionOut, false}, {"ofog", RegisterType::FogOut, false},
        {"opts", RegisterType::PointSizeOut, false}, {"od", RegisterType::ColorOut, true},
        {"ot", RegisterType::TexCoordOut, true},    {"r", RegisterType::Temp, true},
        {"v", RegisterType::Input, true},           {"c", RegisterType::Const, true},
        {"a", RegisterType::Address, true},         {"t", RegisterType::Texture, true},
    };
    for (const Prefix& p : prefixes) {
        const std::string name = p.name;
        if (s.compare(0, name.size(), name) != 0) {
            continue;
        }
        *type = p.type;
        *number = 0;
        // An unnumbered name must be the entire text, so oPos1 is not taken for oPos.
        if (!p.numbered) {
            if (s.size() == name.size()) {
                return true;
            }
            continue;
        }
        // The number is not held to a register limit here: r99 parses, and its range is left to
        // the check.
        if (readNumber(s.substr(name.size()), number)) {
            return true;
        }
    }
    *why = "unknown register '" + trim(text) + "'";
    return false;
}

// Splits at the first dot: r0.xz gives register r0 and mask 0x5. `why` is set when the result is
// false.
bool readDestination(const std::string& text, Destination* d, std::string* why)
{
    std::string s = trim(text);
    std::string mask;
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
        mask = s.substr(dot + 1);
        s = s.substr(0, dot);
    }
    bool relative = false;
    if (!readRegister(s, &d->type, &d->number, &relative, why)) {
        return false;
    }
    if (relative) {
        *why = "a destination cannot be addressed relative to a0";
        return false;
    }
    // No dot at all means all four components, unlike a dot with nothing after it, which is
    // refused below.
    if (dot == std::string::npos) {
        d->mask = 0xF;
        return true;
    }
    d->mask = 0;
    // Each letter must lie after the one before, which rules out both .yx and a repeated .xx.
    // Starting at -1 lets x come first.
    int last = -1;
    for (char c : mask) {
        int k = componentOf(c);
        if (k < 0 || k <= last) {
            *why = "bad write mask '." + mask + "'";
            return false;
        }
        d->mask |= 1u << k;
        last = k;
    }
    if (d->mask == 0) {
        *why = "empty write mask";
        return false;
    }
    return true;
}

// Peels the operand from the outside in: sign or 1-, then selector, then modifier suffix, which
// leaves the bare register. For -v0_bx2.a that gives negate, selector a, suffix bx2 and register
// v0, stored as Bx2Negate with swizzle 0xFF.
bool readSource(const std::string& text, Source* src, std::string* why)
{
    std::string s = trim(text);
    bool negate = false;
    bool complement = false;
    if (!s.empty() && s[0] == '-') {
        negate = true;
        s = trim(s.substr(1));
    }
    // The 1 counts as a complement only if a minus follows, with or without spaces. Otherwise the
    // text is left whole and readRegister refuses it.
    if (s.size() > 1 && s[0] == '1') {
        std::string rest = trim(s.substr(1));
        if (!rest.empty() && rest[0] == '-') {
            complement = true;
            s = trim(rest.substr(1));
        }
    }
    std::string selector;
    size_t dot = s.rfind('.');
    // The dot in c[a0.x] belongs to the index, which the closing bracket after it reveals. In
    // c[a0.x].w the last dot stands behind the bracket and does start a selector.
    const bool hasSelector = dot != std::string::npos && s.find(']', dot) == std::string::npos;
    if (hasSelector) {
        selector = s.substr(dot + 1);
        s = s.substr(0, dot);
    }
    SourceModifier modifier = SourceModifier::None;
    size_t underscore = s.find('_');
    // This has to follow the removal of the selector, or the suffix of r0_bias.x would read as
    // bias.x and match nothing.
    if (underscore != std::string::npos) {
        const std::string suffix = lower(s.substr(underscore + 1));
        s = s.substr(0, underscore);
        if (suffix == "bias") {
            modifier = SourceModifier::Bias;
        } else if (suffix == "bx2") {
            modifier = SourceModifier::Bx2;
        } else if (suffix == "x2") {
            *why = "source modifier '_x2' needs ps.1.4";
            return false;
        } else {
            *why = "unknown source modifier '_" + suffix + "'";
            return false;
        }
    }
    if (complement && (negate || modifier != SourceModifier::None)) {
        *why = "the 1-x complement takes no other source modifier";
        return false;
    }
    if (complement) {
        modifier = SourceModifier::Complement;
    } else if (negate) {
        // A minus sign and a suffix are folded into one modifier, since a Source holds a single
        // one. The sign covers the whole modified value: -r0_bias is 0.5 - r0.
        modifier = modifier == SourceModifier::Bias  ? SourceModifier::BiasNegate
                   : modifier == SourceModifier::Bx2 ? SourceModifier::Bx2Negate
                                                      : SourceModifier::Negate;
    }
    src->modifier = modifier;
    if (!readRegister(s, &src->type, &src->number, &src->relative, why)) {
        return false;
    }
    src->swizzle = kIdentitySwizzle;
    if (hasSelector) {
        if (selector.empty() || selector.size() > 4) {
            *why = "bad selector '." + selector + "'";
            return false;
        }
        // Fewer than four letters repeat the last one: .xy reads .xyyy.
        unsigned swizzle = 0;
        // k keeps its value once the letters run out, which repeats the last one. Component i goes
        // into bits 2i and 2i + 1: .xy packs 0, 1, 1, 1 into 0x54, and .wzyx packs 3, 2, 1, 0 into
        // 0x1B.
        int k = 0;
        for (int i = 0; i < 4; ++i) {
            if (i < static_cast<int>(selector.size())) {
                k = componentOf(selector[i]);
                if (k < 0) {
                    *why = "bad selector '." + selector + "'";
                    return false;
                }
            }
            swizzle |= static_cast<unsigned>(k) << (2 * i);
        }
        src->swizzle = swizzle;
    }
    return true;
}

std::vector<std::string> splitOperands(const std::string& s)
{
    std::vector<std::string> parts;
    // Without this test an instruction that has no operands would count as having one empty
    // operand, and nop would be refused.
    if (trim(s).empty()) {
        return parts;
    }
    size_t start = 0;
    // Runs one step past the last character so that the final operand is closed too. Empty
    // operands are kept: `r0,,r1` counts as three, and the empty one fails when it is read.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ',') {
            parts.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

// Keeps the line of the source text beside the trimmed statement, since dropped lines would
// otherwise shift the numbers in messages.
struct Statement {
    std::string text;
    int line;
};

// Lines without comments and blank lines, numbered from 1.
std::vector<Statement> statements(const char* text, size_t length)
{
    std::vector<Statement> result;
    int line = 1;
    size_t start = 0;
    // The step at i == length closes a last line that has no newline; the test on i comes first so
    // that text[length] is not read.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n') {
            continue;
        }
        std::string s(text + start, i - start);
        size_t semicolon = s.find(';');
        size_t slashes = s.find("//");
        // Cuts at whichever comment mark comes first. A mark that is not found is npos, the
        // largest size_t, so min picks the other one, and with neither the line stays whole.
        s = s.substr(0, std::min(semicolon, slashes));
        for (char& c : s) {
            if (c == '\0' || c == '\r') {
                c = ' ';
            }
        }
        s = trim(s);
        if (!s.empty()) {
            result.push_back({s, line});
        }
        // Counted for blank and comment lines as well, to agree with the line numbers an editor
        // shows.
        ++line;
        start = i + 1;
    }
    return result;
}

// Reads the mnemonic with its underscore modifiers up to the first space, then the comma-separated
// operands. `in` may be partly filled when the result is false; parseProgram then drops it.
bool readInstruction(const std::string& text, Instruction* in, std::string* why)
{
    size_t space = 0;
    while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space]))) {
        ++space;
    }
    const std::string word = text.substr(0, space);
    const size_t underscore = word.find('_');
    const std::string mnemonic = word.substr(0, underscore);
    const OpcodeInfo* info = findOpcode(mnemonic);
    if (info == nullptr) {
        *why = "unknown instruction '" + mnemonic + "'";
        return false;
    }
    in->opcode = info->opcode;
    if (underscore != std::string::npos) {
        size_t at = underscore;
        // Handles one modifier per turn, in any order: mul_x2_sat sets shift 1 and then saturate.
        // A second shift, as in mul_x2_x4, finds the first still set and is refused.
        while (at != std::string::npos) {
            size_t next = word.find('_', at + 1);
            const std::string m = lower(word.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            if (m == "sat") {
                in->destination.saturate = true;
            } else if ((m == "x2" || m == "x4" || m == "d2") && in->destination.shift == 0) {
                in->destination.shift = m == "x2" ? 1 : (m == "x4" ? 2 : 3);
            } else {
                *why = "bad instruction modifier '_" + m + "' on '" + mnemonic + "'";
                return false;
            }
            at = next;
        }
    }
    const std::vector<std::string> operands = splitOperands(text.substr(space));
    // Def takes a register and four numbers, nop nothing, and the others a destination plus the
    // sources their table entry gives: three sources make four operands. The exact count is what
    // makes the indexing of `operands` below valid.
    size_t expected = info->opcode == Opcode::Def ? 5 : (info->opcode == Opcode::Nop ? 0 : 1 + info->sources);
    if (operands.size() != expected) {
        *why = "'" + std::string(info->mnemonic) + "' takes " + std::to_string(expected) + " operands, found " +
               std::to_string(operands.size());
        return false;
    }
    if (expected == 0) {
        return true;
    }
    if (!readDestination(operands[0], &in->destination, why)) {
        return false;
    }
    if (info->opcode == Opcode::Def) {
        for (int i = 0; i < 4; ++i) {
            if (!readFloat(operands[1 + i], &in->values[i])) {
                *why = "bad number '" + operands[1 + i] + "' in def";
                return false;
            }
        }
        return true;
    }
    in->sourceCount = info->sources;
    for (int i = 0; i < info->sources; ++i) {
        if (!readSource(operands[1 + i], &in->sources[i], why)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A bad version line ends the call at once, since nothing after it could be judged. Bad
// instructions are reported and skipped, so one call can show several errors. After a false result
// the program may lack instructions and is not to be used.
bool parseProgram(const char* text, size_t length, Program* program, Messages* messages)
{
    // `messages` may already hold lines from earlier work; success means that this call added
    // none.
    const size_t before = messages->lines.size();
    const std::vector<Statement> list = statements(text, length);
    if (list.empty()) {
        messages->error(1, "no version line: the text must start with vs.1.0, vs.1.1 or ps.1.0 to ps.1.3");
        return false;
    }
    const std::string version = lower(list[0].text);
    // The length is tested first, which makes the fixed positions 2 to 5 valid to read. Just one
    // digit is allowed on each side of the dot.
    bool known = version.size() == 6 && (version.compare(0, 2, "vs") == 0 || version.compare(0, 2, "ps") == 0) &&
                 version[2] == '.' && std::isdigit(static_cast<unsigned char>(version[3])) && version[4] == '.' &&
                 std::isdigit(static_cast<unsigned char>(version[5]));
    if (!known) {
        messages->error(list[0].line, "expected a version (vs.1.0, vs.1.1 or ps.1.0 to ps.1.3), found '" +
                                          list[0].text + "'");
        return false;
    }
    program->vertex = version[0] == 'v';
    program->minor = version[5] - '0';
    const bool supported = version[3] == '1' && (program->vertex ? program->minor <= 1 : program->minor <= 3);
    if (!supported) {
        messages->error(list[0].line, "version '" + list[0].text +
                                          "' is not supported: this assembler takes vs.1.0, vs.1.1 and ps.1.0 to ps.1.3");
        return false;
    }
    program->instructions.clear();
    // A pair can be marked by a plus before its second instruction or after its first. The
    // trailing form is carried in this flag to the next statement, so both end up as `coissue` on
    // the second instruction, where the pixel translator looks for it.
    bool nextCoissued = false;
    for (size_t i = 1; i < list.size(); ++i) {
        std::string s = list[i].text;
        Instruction in;
        in.line = list[i].line;
        in.coissue = nextCoissued;
        // Cleared as soon as it is consumed, so a plus reaches one statement and no further, even
        // if that statement fails to parse.
        nextCoissued = false;
        if (s[0] == '+') {
            in.coissue = true;
            s = trim(s.substr(1));
        }
        if (!s.empty() && s.back() == '+') {
            nextCoissued = true;
            s = trim(s.substr(0, s.size() - 1));
        }
        std::string why;
        if (s.empty()) {
            messages->error(in.line, "'+' without an instruction");
            continue;
        }
        if (!readInstruction(s, &in, &why)) {
            messages->error(in.line, why);
            continue;
        }
        program->instructions.push_back(in);
    }
    // Still set only if the last statement ended with a plus, so there is no instruction left to
    // pair with.
    if (nextCoissued) {
        messages->error(list.back().line, "'+' at the end of the program co-issues nothing");
    }
    return messages->lines.size() == before;
}

}  // namespace kx::shader
