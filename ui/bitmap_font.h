// Text over the finished 3D image: a fixed 800 x 600 virtual screen (y upwards) divided into a
// grid of cells 11 units wide and 16 high, row 0 at the top. Every character is one 16 x 16 quad
// cut from a bitmap of 16 x 16 glyph cells and drawn with the device's fixed-function path.
#pragma once

#include "image/texture_holder.h"
#include "math/vector.h"
#include "platform/d3d8.h"
#include "ui/panel.h"

#include <cstddef>
#include <string>

// Geometry of the character grid.
constexpr int fontCellWidth = 11;
constexpr int fontCellHeight = 16;
constexpr int fontGlyphSize = 16;
// y of the lower edge of row 0.
constexpr int fontTopRowY = 584;
constexpr int fontGlyphCount = 256;
// Per glyph vertex: x, y, z, u, v.
constexpr UINT fontVertexSize = 20;
constexpr DWORD fontVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;

// The frame pieces of bank 1, as character codes.
enum FrameCode : char {
    FrameTopLeft = 18,
    FrameTop = 19,
    FrameTopRight = 20,
    FrameLeft = 21,
    FrameRight = 23,
    FrameBottomLeft = 24,
    FrameBottom = 25,
    FrameBottomRight = 26,
};

class BitmapFont {
public:
    TextureHolder fontTexture;
    D3DMATRIX savedProjection;
    D3DMATRIX savedWorld;
    // Colour of the next strings (red, green, blue, alpha 0..1); callers set it directly.
    float color[4] = {1, 1, 1, 1};
    char numberText[100] = {};
    // 256 quads of 4 vertices, glyph g at vertices 4g..4g+3; null until `load` succeeded.
    IDirect3DVertexBuffer8* glyphQuads = nullptr;

    BitmapFont();
    virtual ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Loads the glyph bitmap and builds the 256 glyph quads; false when the texture, the buffer or
    // its lock fails (the texture service shows its own message).
    bool load(const char* path);
    // Opens the 2D bracket: font texture, text blending, no depth test, the 800 x 600 ortho
    // projection; the projection and world transforms are saved for `end2D`.
    void begin2D();
    // Closes the bracket: blending and depth test back to the 3D passes' states, the saved
    // projection and world transforms restored, lighting off.
    void end2D();
    // Inside the bracket: the two-triangle strip of `panel` (PanelVertex, ui/panel.h) blended
    // over the picture by its diffuse alpha, then the bracket's text state again. A null panel
    // draws nothing; the text state is set all the same.
    void drawPanel(IDirect3DVertexBuffer8* panel);
    // Draws `text` with its first character at the grid cell (column, row), in bank 0 (first
    // character set) or 1 (second set and frame pieces). Codes without a glyph in the bank are
    // skipped and keep their cell. Draws nothing before a successful `load`.
    void drawText(int column, int row, const char* text, int bank);
    // The optional label in bank 0, then the decimal value one column after the label.
    void drawInt(int column, int row, int value, const char* label);
    // The optional label, then the value with `digits` significant digits (formatSignificant).
    void drawFloat(int column, int row, float value, const char* label, int digits);
    // The optional label, then the three components with 2 significant digits, 10 columns apart.
    void drawVector(int column, int row, const Vec3& v, const char* label);
};

// The glyph cell for a character code in a bank, or -1 when the bank has no glyph for it. The code
// is read as a signed byte: bank 0 draws codes 32..127 (cells 0..95); bank 1 draws codes 32..127
// (cells 128..223) and the frame codes 18..26 (cells 114..122).
int glyphIndex(char code, int bank);

// The lower left corner of the grid cell (column, row) on the 800 x 600 screen.
inline float gridX(int column) { return static_cast<float>(fontCellWidth * column); }
inline float gridY(int row) { return static_cast<float>(fontTopRowY - fontCellHeight * row); }

// Writes `value` rounded to `digits` significant digits (1 or more) into `out` (always terminated):
// fixed notation when the exponent e of the first significant digit lies in -1..digits-1 (zero
// counts as e = -1), otherwise one digit, the point, the fraction, 'e', the sign and a three-digit
// exponent. Trailing zeros of the fraction are removed; the point stays, except in a fixed
// notation that had no fraction digits. Returns the length written.
std::size_t formatSignificant(float value, int digits, char* out, std::size_t size);
std::string formatSignificant(float value, int digits);
