// The passes of one frame, listed as they run, and the hold that stops the frame so that it can
// be looked at pass by pass.
//
// Every pass of a frame announces itself with `begins` before it draws; the list of the frame is
// then complete whatever is drawn. While the frame is held, only the first `shown` passes draw:
// the others still set their states (so every frame leaves the device as a whole frame does) but
// issue no draw, and the picture is the frame as it stands after pass `shown`. A held frame stops
// the light and the camera; the scene goes on drawing frames from that state, so the same picture
// comes back every frame until a key or option changes it.
#pragma once

#include "platform/d3d8.h"
#include "ui/bitmap_font.h"

// The passes in the order a frame runs them. The stencil passes are those of the technique in
// use: two culled passes (front faces, then back faces) or one two-sided pass.
enum class FramePass {
    Ambient,
    FrontFaces,
    BackFaces,
    BothFaces,
    Lit,
    ShownFrontFaces,
    ShownBackFaces,
    LightMarker,
    Overlay,
};

// What of the volumes a pass draws: nothing of them (Whole: a pass of the models), their sides
// and caps (depth-fail), or their sides alone (depth-pass).
enum class VolumePart { Whole, SidesAndCaps, Sides };

// The stencil function and operations of one side.
struct StencilSide {
    DWORD function = D3DCMP_ALWAYS;
    DWORD fail = D3DSTENCILOP_KEEP;
    DWORD depthFail = D3DSTENCILOP_KEEP;
    DWORD pass = D3DSTENCILOP_KEEP;
};

// The device states a pass draws with, as the caption names them.
struct PassStates {
    DWORD cull = D3DCULL_CCW;
    DWORD depthTest = D3DZB_TRUE;
    DWORD depthFunction = D3DCMP_LESSEQUAL;
    DWORD depthWrites = TRUE;
    DWORD colourWrites = 0xF;
    DWORD blend = FALSE;
    DWORD sourceBlend = D3DBLEND_ONE;
    DWORD destinationBlend = D3DBLEND_ZERO;
    DWORD stencil = FALSE;
    DWORD stencilReference = 0;
    // Every face's, or with two-sided stencil the clockwise faces'.
    StencilSide clockwise;
    DWORD twoSided = FALSE;
    StencilSide counterClockwise;
};

// Reads the states above from the device.
PassStates readPassStates(IDirect3DDevice8* from);

// The caption of a held frame: a line with the step and the keys, the pass's name, and its states
// (cull, depth test and writes, colour writes and blending; the stencil test, function, reference
// and operations, the counter-clockwise ones of two-sided stencil). English or Slovak.
constexpr int captionLineCount = 6;
constexpr int captionLineSize = 80;
// The grid's columns across the 800 units of the virtual screen.
constexpr size_t captionColumns = 800 / fontCellWidth;
struct Caption {
    char lines[captionLineCount][captionLineSize] = {};
    int count = 0;
};
void formatCaption(int step, int steps, FramePass pass, VolumePart part, const PassStates& states, bool english,
                   Caption& caption);
// The pass's name alone, as the caption's second line has it.
const char* framePassName(FramePass pass, bool english);

// The rows of the overlay's grid the caption covers (the bottom of the picture).
constexpr int captionLastRow = 36;
constexpr int captionFirstRow = captionLastRow + 1 - captionLineCount;


class FramePasses {
public:
    static constexpr int maxPasses = 16;

    FramePasses() = default;
    FramePasses(const FramePasses&) = delete;
    FramePasses& operator=(const FramePasses&) = delete;
    virtual ~FramePasses();

    // A new frame: its list starts empty. With `holdAfterFrames` set, the frame after that many
    // holds itself (the command line's --hold N).
    void frameStarts();
    // Pass `pass` of this frame begins, its states set; true when it draws. While held, the
    // states are read from the device for the caption. Passes past the list's room draw as long
    // as the frame is not held.
    bool begins(FramePass pass, VolumePart part = VolumePart::Whole);
    // The pass that began last draws with states set since: they are read again (only while
    // held: only the caption needs them).
    void drawsWith();

    // The keys: F8 holds the frame, then each press shows one pass more (after the last, the
    // first again); F9 one pass less (before the first, the last); Return lets the frame go on.
    void actOnKeys();
    void hold();
    void next();
    void previous();
    void letGo();

    bool held() const { return isHeld; }
    // While held: the passes drawn, 1 to passCount(); otherwise passCount().
    int shown() const;
    // The passes of the frame drawn last (or of this one, once it has run).
    int passCount() const { return frameCount > 0 ? frameCount : lastCount; }
    FramePass passAt(int index) const { return records[index].pass; }
    VolumePart partAt(int index) const { return records[index].part; }
    const PassStates& statesAt(int index) const { return records[index].states; }

    // Inside the font's 2D bracket: the caption of a held frame on a dark panel, its last line on
    // `lastRow`; nothing when the frame is not held.
    void drawCaption(BitmapFont& font, bool english, int lastRow = captionLastRow);

    // Frames to draw before the hold (0: none).
    long holdAfterFrames = 0;

private:
    struct Record {
        FramePass pass = FramePass::Ambient;
        VolumePart part = VolumePart::Whole;
        PassStates states;
    };
    Record records[maxPasses];
    // Passes begun in this frame, and the full count of the frame before.
    int frameCount = 0;
    int lastCount = 0;
    long framesStarted = 0;
    bool isHeld = false;
    // Passes drawn while held; it may exceed the count when a frame has fewer passes than the one
    // it was chosen in (the volumes hidden), and then every pass draws.
    int limit = 0;
    Caption caption;
    IDirect3DVertexBuffer8* panel = nullptr;
};

// What every new scene's frames start with: --hold N holds each new scene after N frames.
extern long startHoldAfterFrames;
