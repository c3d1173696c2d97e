// The frame's list of passes, the hold and its steps, and the caption that names the pass shown
// and the states it draws with.
#include "scene/frame_passes.h"

#include "app/process/globals.h"
#include "math/color.h"
#include "math/matrix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

long startHoldAfterFrames = 0;

namespace {

// The keys the description leaves free that the menu never takes (it takes letters, digits,
// Space and Backspace while shown, the arrows and the mouse).
constexpr int holdKey = VK_F8;
constexpr int previousKey = VK_F9;
constexpr int goOnKey = VK_RETURN;

const char* compareName(DWORD function)
{
    static const char* const names[] = {"NEVER", "LESS", "EQUAL", "LESSEQUAL", "GREATER", "NOTEQUAL", "GREATEREQUAL",
                                        "ALWAYS"};
    return function >= 1 && function <= 8 ? names[function - 1] : "?";
}

const char* stencilOperationName(DWORD operation)
{
    static const char* const names[] = {"KEEP", "ZERO", "REPLACE", "INCRSAT", "DECRSAT", "INVERT", "INCR", "DECR"};
    return operation >= 1 && operation <= 8 ? names[operation - 1] : "?";
}

const char* blendName(DWORD factor)
{
    static const char* const names[] = {"ZERO",     "ONE",          "SRCCOLOR",  "INVSRCCOLOR",
                                        "SRCALPHA", "INVSRCALPHA",  "DESTALPHA", "INVDESTALPHA",
                                        "DESTCOLOR", "INVDESTCOLOR", "SRCALPHASAT"};
    return factor >= 1 && factor <= 11 ? names[factor - 1] : "?";
}

const char* cullName(DWORD cull)
{
    switch (cull) {
    case D3DCULL_NONE:
        return "NONE";
    case D3DCULL_CW:
        return "CW";
    case D3DCULL_CCW:
        return "CCW";
    default:
        return "?";
    }
}

struct PassName {
    FramePass pass;
    const char* english;
    const char* slovak;
};

constexpr PassName passNames[] = {
    {FramePass::Ambient, "ambient pass: both models in the ambient light, depth filled",
     "ambientny prechod: oba modely v ambientnom svetle, plni hlbku"},
    {FramePass::FrontFaces, "stencil pass: front faces of the shadow volumes",
     "stencil prechod: predne steny objemov tiena"},
    {FramePass::BackFaces, "stencil pass: back faces of the shadow volumes", "stencil prechod: zadne steny objemov tiena"},
    {FramePass::BothFaces, "stencil pass: both faces at once, two-sided", "stencil prechod: obe strany naraz, obojstranne"},
    {FramePass::Lit, "lit pass: only where the stencil is still 128", "osvetleny prechod: len kde stencil ostal 128"},
    {FramePass::ShownFrontFaces, "volumes shown: front faces add dark red",
     "zobrazene objemy: predne steny pridaju tmavocervenu"},
    {FramePass::ShownBackFaces, "volumes shown: back faces add dark cyan",
     "zobrazene objemy: zadne steny pridaju tmavotyrkysovu"},
    {FramePass::LightMarker, "light marker: a white sphere at the light", "znacka svetla: biela gula v mieste svetla"},
    {FramePass::Overlay, "overlay: frame rate, statistics, help and menu",
     "popisy: snimky za sekundu, statistiky, pomoc a menu"},
};
static_assert(std::size(passNames) == static_cast<size_t>(FramePass::Overlay) + 1);


}  // namespace

PassStates readPassStates(IDirect3DDevice8* from)
{
    PassStates s;
    const std::pair<D3DRENDERSTATETYPE, DWORD*> states[] = {
        {D3DRS_CULLMODE, &s.cull},
        {D3DRS_ZENABLE, &s.depthTest},
        {D3DRS_ZFUNC, &s.depthFunction},
        {D3DRS_ZWRITEENABLE, &s.depthWrites},
        {D3DRS_COLORWRITEENABLE, &s.colourWrites},
        {D3DRS_ALPHABLENDENABLE, &s.blend},
        {D3DRS_SRCBLEND, &s.sourceBlend},
        {D3DRS_DESTBLEND, &s.destinationBlend},
        {D3DRS_STENCILENABLE, &s.stencil},
        {D3DRS_STENCILREF, &s.stencilReference},
        {D3DRS_STENCILFUNC, &s.clockwise.function},
        {D3DRS_STENCILFAIL, &s.clockwise.fail},
        {D3DRS_STENCILZFAIL, &s.clockwise.depthFail},
        {D3DRS_STENCILPASS, &s.clockwise.pass},
        {D3DRS_TWOSIDEDSTENCILMODE, &s.twoSided},
        {D3DRS_CCW_STENCILFUNC, &s.counterClockwise.function},
        {D3DRS_CCW_STENCILFAIL, &s.counterClockwise.fail},
        {D3DRS_CCW_STENCILZFAIL, &s.counterClockwise.depthFail},
        {D3DRS_CCW_STENCILPASS, &s.counterClockwise.pass},
    };
    for (const auto& [state, value] : states) {
        from->GetRenderState(state, value);
    }
    return s;
}

const char* framePassName(FramePass pass, bool english)
{
    const PassName& name = passNames[static_cast<size_t>(pass)];
    return english ? name.english : name.slovak;
}

void formatCaption(int step, int steps, FramePass pass, VolumePart part, const PassStates& s, bool english,
                   Caption& caption)
{
    caption = Caption{};
    std::snprintf(caption.lines[0], captionLineSize,
                  english ? "Held: pass %d of %d.  F8 next, F9 back, Enter goes on"
                          : "Zastavene: prechod %d z %d.  F8 dalsi, F9 spat, Enter dalej",
                  step, steps);
    const char* suffix = "";
    if (part == VolumePart::Sides) {
        suffix = english ? ", sides only" : ", len boky";
    } else if (part == VolumePart::SidesAndCaps) {
        suffix = english ? ", sides and caps" : ", boky a uzavery";
    }
    std::snprintf(caption.lines[1], captionLineSize, "%s%s", framePassName(pass, english), suffix);
    caption.count = 2;

    // The states as phrases, packed into lines of at most captionColumns, broken between phrases.
    auto phrase = [&](const char* text) {
        char* line = caption.lines[caption.count - 1];
        const size_t used = caption.count > 2 ? std::strlen(line) : 0;
        if (caption.count == 2 || used + 2 + std::strlen(text) > captionColumns) {
            if (caption.count == captionLineCount) {
                return;
            }
            line = caption.lines[caption.count++];
            std::snprintf(line, captionLineSize, "%s", text);
            return;
        }
        std::snprintf(line + used, captionLineSize - used, ", %s", text);
    };
    char text[captionLineSize];
    const char* on = english ? "on" : "zap.";
    const char* off = english ? "off" : "vyp.";
    std::snprintf(text, sizeof text, english ? "cull %s" : "orezanie %s", cullName(s.cull));
    phrase(text);
    if (s.depthTest != D3DZB_FALSE) {
        std::snprintf(text, sizeof text, english ? "depth test %s" : "test hlbky %s", compareName(s.depthFunction));
    } else {
        std::snprintf(text, sizeof text, english ? "depth test %s" : "test hlbky %s", off);
    }
    phrase(text);
    std::snprintf(text, sizeof text, english ? "depth writes %s" : "zapis hlbky %s", s.depthWrites ? on : off);
    phrase(text);
    const DWORD colour = s.colourWrites & 0xF;
    std::snprintf(text, sizeof text, english ? "colour %s" : "farby %s",
                  colour == 0xF ? on : (colour == 0 ? off : "RGBA?"));
    phrase(text);
    if (s.blend) {
        std::snprintf(text, sizeof text, english ? "blend %s+%s" : "miesanie %s+%s", blendName(s.sourceBlend),
                      blendName(s.destinationBlend));
        phrase(text);
    }
    if (!s.stencil) {
        phrase(english ? "stencil test off" : "stencil test vyp.");
        return;
    }
    const char* depthFails = english ? "depth fail" : "hlbka zlyha";
    const char* faces = english ? "faces" : "steny";
    // A phrase of its own line: the stencil test as one piece.
    auto stencilLine = [&](const char* sideName, const StencilSide& side) {
        if (caption.count == captionLineCount) {
            return;
        }
        char* line = caption.lines[caption.count++];
        if (sideName == nullptr) {
            std::snprintf(line, captionLineSize, "stencil %s ref %lu: fail %s, %s %s, pass %s",
                          compareName(side.function), static_cast<unsigned long>(s.stencilReference),
                          stencilOperationName(side.fail), depthFails, stencilOperationName(side.depthFail),
                          stencilOperationName(side.pass));
        } else {
            std::snprintf(line, captionLineSize, "%s %s: %s, fail %s, %s %s, pass %s", sideName, faces,
                          compareName(side.function), stencilOperationName(side.fail), depthFails,
                          stencilOperationName(side.depthFail), stencilOperationName(side.pass));
        }
    };
    if (!s.twoSided) {
        stencilLine(nullptr, s.clockwise);
        return;
    }
    std::snprintf(text, sizeof text, "stencil ref %lu", static_cast<unsigned long>(s.stencilReference));
    phrase(text);
    stencilLine("CW", s.clockwise);
    stencilLine("CCW", s.counterClockwise);
}

FramePasses::~FramePasses()
{
    if (panel != nullptr) {
        panel->Release();
    }
}

void FramePasses::frameStarts()
{
    if (frameCount > 0) {
        lastCount = frameCount;
    }
    frameCount = 0;
    ++framesStarted;
    if (holdAfterFrames > 0 && framesStarted == holdAfterFrames + 1 && !isHeld) {
        hold();
    }
}

bool FramePasses::begins(FramePass pass, VolumePart part)
{
    const int index = frameCount;
    if (frameCount < maxPasses) {
        records[frameCount].pass = pass;
        records[frameCount].part = part;
        ++frameCount;
        drawsWith();
    }
    return !isHeld || index < limit;
}

void FramePasses::drawsWith()
{
    if (isHeld && frameCount > 0) {
        records[frameCount - 1].states = readPassStates(device);
    }
}

void FramePasses::actOnKeys()
{
    if (KeyState[holdKey]) {
        KeyState[holdKey] = 0;
        if (isHeld) {
            next();
        } else {
            hold();
        }
    }
    if (KeyState[previousKey]) {
        KeyState[previousKey] = 0;
        if (isHeld) {
            previous();
        }
    }
    if (KeyState[goOnKey]) {
        KeyState[goOnKey] = 0;
        letGo();
    }
}

void FramePasses::hold()
{
    isHeld = true;
    // Nothing is drawn yet before the first frame: then every pass of it.
    limit = passCount() > 0 ? passCount() : maxPasses;
}

void FramePasses::next()
{
    if (!isHeld) {
        hold();
        return;
    }
    limit = shown() >= passCount() ? 1 : shown() + 1;
}

void FramePasses::previous()
{
    if (!isHeld) {
        return;
    }
    limit = shown() <= 1 ? passCount() : shown() - 1;
}

void FramePasses::letGo()
{
    isHeld = false;
    limit = 0;
}

int FramePasses::shown() const
{
    const int count = passCount();
    if (!isHeld) {
        return count;
    }
    return std::max(1, std::min(limit, count));
}

void FramePasses::drawCaption(BitmapFont& font, bool english, int lastRow)
{
    if (!isHeld || frameCount == 0) {
        return;
    }
    if (panel == nullptr) {
        // Made once, at the first caption; a panel that cannot be made leaves the text alone. A
        // unit square, placed and stretched under the lines by the world transform.
        panel = makePanel(0, 1, 1, 0, packColor(0, 0, 0, 0.7f));
    }
    const int step = shown();
    const Record& record = records[step - 1];
    formatCaption(step, frameCount, record.pass, record.part, record.states, english, caption);
    // Bottom-aligned: the last line on the last row; the panel 3 units beyond the lines.
    const int firstRow = lastRow - caption.count + 1;
    const float bottom = static_cast<float>(fontTopRowY - fontCellHeight * lastRow - 3);
    const float top = static_cast<float>(fontTopRowY - fontCellHeight * firstRow + fontCellHeight + 3);
    D3DMATRIX place = matrixIdentity();
    place.m[0][0] = 800;
    place.m[1][1] = top - bottom;
    place.m[3][1] = bottom;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTransform(D3DTS_WORLD, &place);
    font.drawPanel(panel);
    font.color[0] = font.color[1] = font.color[2] = font.color[3] = 1;
    for (int i = 0; i < caption.count; ++i) {
        font.drawText(0, firstRow + i, caption.lines[i], 0);
    }
}
