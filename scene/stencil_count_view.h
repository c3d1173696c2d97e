// The stencil view: every pixel coloured by its stencil count against the clear value 128, drawn
// through the device with the stencil test (one full-screen quad per count), never read back.
//   128 (lit)            the picture, dimmed to half
//   129, 130, 131 and up inside one, two, three or more volumes: blue, green, magenta
//   below 128            a wrong count (depth-pass with the eye inside a volume): red
// Each colour covers three quarters of the picture under it, so the room stays readable.
#pragma once

#include "platform/d3d8.h"
#include "ui/bitmap_font.h"

struct StencilCountBand {
    D3DCMPFUNC comparison;  // reference `comparison` stencil, as the device tests it
    DWORD reference;
    float color[4];         // alpha: how much of the colour covers the picture
    const char* english;
    const char* slovak;
};

// The bands in drawing order; together they cover every stencil value exactly once.
constexpr int stencilCountBandCount = 5;
extern const StencilCountBand stencilCountBands[stencilCountBandCount];
// The band of one stencil value.
const StencilCountBand& stencilCountBandOf(BYTE stencil);
// What the view turns a picture's colour (0xAARRGGBB) into at that stencil value, as the blending
// computes it: colour x alpha + picture x (1 - alpha), per channel.
D3DCOLOR stencilViewColor(BYTE stencil, D3DCOLOR picture);

// The legend's rows of the font grid: its title on this row, one row per band below it.
constexpr int stencilLegendTitleRow = 31;

class StencilCountView {
public:
    StencilCountView() = default;
    StencilCountView(const StencilCountView&) = delete;
    StencilCountView& operator=(const StencilCountView&) = delete;
    ~StencilCountView();

    // Inside the font's 2D bracket: the quads over the whole 800 x 600 screen, each where the
    // stencil test passes; stencil off again afterwards. The quads are made on first use; without
    // them nothing is drawn.
    void draw(BitmapFont& font);
    // The legend at the bottom left: each band's text in its own colour on a dark panel.
    void drawLegend(BitmapFont& font, bool english);

private:
    bool makeQuads();
    void releaseQuads();
    IDirect3DVertexBuffer8* quads[stencilCountBandCount] = {};
    IDirect3DVertexBuffer8* legendPanel = nullptr;
};
