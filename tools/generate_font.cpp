// Writes the font bitmap: 256 x 256 pixels, 16 x 16 cells of 16 x 16 pixels, light glyphs on
// black, cell row 0 at the top of the picture.
//   generate_font <font.bmp> <regular face> <bold face>
// Cells 0-95 hold the characters 32-127 of the regular face, cells 128-223 the same characters
// of the bold face, and cells 114-122 the pieces of a box frame. Text is drawn with 16 x 16 quads
// at an 11-unit column step, so glyphs are kept within the first 11 columns of their cell, and
// the frame lines sit where the menu's translucent background ends: 6 units in from the left of
// the left column, 5 units in from the right of the right column and from the outer edges of
// the top and bottom rows.
#include "tools/picture.h"

#include <algorithm>
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr int kCell = 16;
constexpr int kPixelSize = 15;  // an em of 15 pixels puts capitals, descenders and brackets inside the cell
constexpr int kBaseline = 12;   // pixel rows above the baseline, counted from the cell's top
constexpr int kPenX = 1;        // centres the 9-pixel advance in the 11-unit column step

void plot(Picture& font, int cell, int x, int y, int value)
{
    if (x < 0 || y < 0 || x >= kCell || y >= kCell) {
        return;
    }
    uint8_t* p = font.at((cell % 16) * kCell + x, (cell / 16) * kCell + y);
    *p = uint8_t(std::max(int(*p), value));
}

bool drawFace(Picture& font, FT_Library library, const char* path, int firstCell, int* clipped)
{
    FT_Face face;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        std::fprintf(stderr, "cannot open the font %s\n", path);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    for (int code = 32; code < 127; ++code) {  // 127 (delete) stays blank
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
            std::fprintf(stderr, "%s has no glyph for %d\n", path, code);
            FT_Done_Face(face);
            return false;
        }
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        for (unsigned row = 0; row < b.rows; ++row) {
            for (unsigned column = 0; column < b.width; ++column) {
                const int value = b.buffer[row * unsigned(b.pitch) + column];
                const int x = kPenX + g->bitmap_left + int(column), y = kBaseline - g->bitmap_top + int(row);
                if (value != 0 && (x < 0 || y < 0 || x >= 11 || y >= kCell)) {
                    ++*clipped;
                }
                plot(font, firstCell + code - 32, x, y, value);
            }
        }
    }
    FT_Done_Face(face);
    return true;
}

// Frame pieces: lines two pixels wide, horizontal ones on rows 4-5 (top) and 10-11 (bottom),
// vertical ones on columns 5-6 (left) and 10-11 (right). Edges run across their whole cell and
// corners run to the cell's inner borders, so neighbours drawn 11 units apart and rows drawn 16
// units apart overlap into one unbroken line.
void drawFrame(Picture& font)
{
    auto horizontal = [&](int cell, int row, int from, int to) {
        for (int y = row; y < row + 2; ++y) {
            for (int x = from; x <= to; ++x) {
                plot(font, cell, x, y, 255);
            }
        }
    };
    auto vertical = [&](int cell, int column, int from, int to) {
        for (int x = column; x < column + 2; ++x) {
            for (int y = from; y <= to; ++y) {
                plot(font, cell, x, y, 255);
            }
        }
    };
    const int top = 4, bottom = 10, left = 5, right = 10, last = kCell - 1;
    horizontal(114, top, left, last);  // top left corner
    vertical(114, left, top, last);
    horizontal(115, top, 0, last);  // top edge
    horizontal(116, top, 0, right + 1);  // top right corner
    vertical(116, right, top, last);
    vertical(117, left, 0, last);   // left edge
    vertical(119, right, 0, last);  // right edge
    vertical(120, left, 0, bottom + 1);  // bottom left corner
    horizontal(120, bottom, left, last);
    horizontal(121, bottom, 0, last);  // bottom edge
    vertical(122, right, 0, bottom + 1);  // bottom right corner
    horizontal(122, bottom, 0, right + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <font.bmp> <regular face> <bold face>\n", argv[0]);
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "cannot start FreeType\n");
        return 1;
    }
    Picture font(16 * kCell, 16 * kCell, 1);
    int clipped = 0;
    const bool ok = drawFace(font, library, argv[2], 0, &clipped) && drawFace(font, library, argv[3], 128, &clipped);
    FT_Done_FreeType(library);
    if (!ok) {
        return 1;
    }
    if (clipped != 0) {
        std::fprintf(stderr, "%d glyph pixels fall outside their cells\n", clipped);
        return 1;
    }
    drawFrame(font);
    if (!writeBmp24(argv[1], font)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
