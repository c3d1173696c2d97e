// BitmapFont: glyph quads, the 2D bracket and text drawing.
#include "ui/bitmap_font.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "math/color.h"
#include "math/matrix.h"
#include "platform/d3dx8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Draws screen text as textured quads. load fills one vertex buffer with a four-vertex strip per
// glyph, and drawText maps each character to its strip and moves it into place with the world
// matrix. Drawing belongs between begin2D, which saves two matrices and sets the blending, and
// end2D, which puts the matrices back. The number functions format into the shared numberText and
// pass it to drawText at once.
struct GlyphVertex {
    float x, y, z;
    float u, v;
};
// fontVertexSize is the stride given to the device and sizes the buffer, so the struct must match
// it exactly.
static_assert(sizeof(GlyphVertex) == fontVertexSize);

constexpr float cellUv = 1.0f / 16.0f;

// The four strip vertices of glyph g: lower left, upper left, lower right, upper right.
void writeGlyphQuad(int g, GlyphVertex* out)
{
    // The texture is a grid of 16 by 16 cells. Glyph 33 is column 1, row 2, which gives u
    // 0.0625..0.125 and v 0.125..0.1875.
    const float uLeft = static_cast<float>(g % 16) * cellUv;
    const float uRight = uLeft + cellUv;
    const float vTop = static_cast<float>(g / 16) * cellUv;
    const float vBottom = vTop + cellUv;
    const float size = static_cast<float>(fontGlyphSize);
    // Texture v grows downwards while y grows upwards here, so the lower vertices take vBottom.
    out[0] = {0, 0, 0, uLeft, vBottom};
    out[1] = {0, size, 0, uLeft, vTop};
    out[2] = {size, 0, 0, uRight, vBottom};
    out[3] = {size, size, 0, uRight, vTop};
}

// Removes trailing zeros after a decimal point in text[0..length) and returns the new length; the
// point itself stays.
std::size_t trimFraction(char* text, std::size_t length)
{
    const char* point = static_cast<const char*>(std::memchr(text, '.', length));
    // Without a point the zeros are significant: "100" must stay as it is.
    if (point == nullptr) {
        return length;
    }
    // "1.500" becomes "1.5" and "2.00" becomes "2.", as the point itself ends the loop.
    while (length > 0 && text[length - 1] == '0' && text + length - 1 > point) {
        --length;
    }
    text[length] = '\0';
    return length;
}

}  // namespace

int glyphIndex(char code, int bank)
{
    // The signed cast turns codes from 128 up into negative numbers on every platform, and these
    // end in -1 below.
    const int c = static_cast<signed char>(code);
    if (c >= 32) {  // a signed byte is at most 127
        // Bank 0 maps 32..127 to glyphs 0..95, bank 1 to 128..223. The frame characters, with
        // codes below 32, exist only in bank 1.
        if (bank == 0) {
            return c - 32;
        }
        if (bank == 1) {
            return c + 96;
        }
        return -1;
    }
    if (bank == 1 && c >= FrameTopLeft && c <= FrameBottomRight) {
        return c + 96;
    }
    return -1;
}

std::size_t formatSignificant(float value, int digits, char* out, std::size_t size)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    out[0] = '\0';
    // Fixed notation of 40 digits still fits in the scratch text below.
    const int n = std::clamp(digits, 1, 40);
    char text[128];
    std::size_t length = 0;
    const double v = value;
    if (!std::isfinite(v)) {
        length = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%s", std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf")));
    } else {
        // The exponent of the value as rounded to n digits (9.9996 with 4 digits is 10.00).
        int e = -1;
        if (v != 0) {
            char scientific[64];
            std::snprintf(scientific, sizeof scientific, "%.*e", n - 1, v);
            const char* mark = std::strchr(scientific, 'e');
            e = mark != nullptr ? std::atoi(mark + 1) : 0;
        }
        // With 4 digits, fixed notation covers exponents -1 to 3. 12.5 has exponent 1, so it is
        // printed with two decimals and trimmed from "12.50" to "12.5".
        if (e >= -1 && e <= n - 1) {
            length = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.*f", n - 1 - e, v));
            length = trimFraction(text, length);
        } else {
            // Values outside the fixed range: 0.05 with 4 digits gives "5.000e-02". The mantissa
            // is cut off, trimmed to "5." and joined to a three-digit exponent as "5.e-002".
            char scientific[64];
            std::snprintf(scientific, sizeof scientific, "%.*e", n - 1, v);
            char* mark = std::strchr(scientific, 'e');
            const int exponent = mark != nullptr ? std::atoi(mark + 1) : 0;
            if (mark != nullptr) {
                *mark = '\0';
            }
            std::size_t mantissa = std::strlen(scientific);
            if (std::memchr(scientific, '.', mantissa) == nullptr) {
                scientific[mantissa++] = '.';  // one digit only: the point still stays
                // The point has overwritten the terminator, so a new one is needed.
                scientific[mantissa] = '\0';
            }
            mantissa = trimFraction(scientific, mantissa);
            length = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%se%c%03d", scientific,
                                                            exponent < 0 ? '-' : '+', std::abs(exponent)));
        }
    }
    // Text too long for the caller's buffer is cut without notice; the returned length counts what
    // was written, without the terminator.
    length = std::min(length, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

std::string formatSignificant(float value, int digits)
{
    char text[128];
    const std::size_t length = formatSignificant(value, digits, text, sizeof text);
    return std::string(text, length);
}

// Identity matrices give end2D something defined to restore even before the first begin2D.
BitmapFont::BitmapFont() : savedProjection(matrixIdentity()), savedWorld(matrixIdentity()) {}

BitmapFont::~BitmapFont()
{
    if (glyphQuads != nullptr) {
        glyphQuads->Release();
    }
}

bool BitmapFont::load(const char* path)
{
    const StartupTimer startupTimer(StartupStep::Font);
    // The old buffer goes first and the pointer is cleared, so after a failed load drawText draws
    // nothing.
    if (glyphQuads != nullptr) {
        glyphQuads->Release();
        glyphQuads = nullptr;
    }
    std::fill(color, color + 4, 1.0f);
    // Format code 3 names no Direct3D format: the loader picks one with colour channels.
    if (!fontTexture.createFromFile(path, 0, static_cast<D3DFORMAT>(3))) {
        return false;
    }
    constexpr UINT bytes = fontGlyphCount * 4 * fontVertexSize;
    IDirect3DVertexBuffer8* buffer = nullptr;
    // A buffer in the default pool does not survive a device reset; it must be released before the
    // reset and created again afterwards.
    if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fontVertexFormat, D3DPOOL_DEFAULT, &buffer))) {
        return false;
    }
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(0, bytes, &data, 0))) {
        buffer->Release();
        return false;
    }
    GlyphVertex* vertices = reinterpret_cast<GlyphVertex*>(data);
    for (int g = 0; g < fontGlyphCount; ++g) {
        writeGlyphQuad(g, vertices + 4 * g);
    }
    buffer->Unlock();
    // The member is set only once the quads are written, so drawText cannot meet a half-filled
    // buffer.
    glyphQuads = buffer;
    return true;
}

void BitmapFont::begin2D()
{
    device->SetTexture(0, fontTexture.texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    // Text colour x (1 - background) + background: black glyph pixels leave the picture alone.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With a source alpha of 1 the sum cannot exceed white: full text colour over a background of
    // 0.4 gives 0.6 + 0.4 = 1.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Both matrices must be read before the projection is replaced below. A second begin2D without
    // an end2D would save the 2D projection over the scene's.
    device->GetTransform(D3DTS_PROJECTION, &savedProjection);
    device->GetTransform(D3DTS_WORLD, &savedWorld);
    D3DXMATRIX ortho;
    // Text is laid out in 800 by 600 units with the origin at the lower left, whatever the real
    // resolution. The view matrix is not changed and still applies.
    D3DXMatrixOrthoOffCenterLH(&ortho, 0, 800, 0, 600, -1, 1);
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    // end2D does not set the cull mode, so later drawing must choose the one it needs.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void BitmapFont::end2D()
{
    // Apart from the two matrices, end2D writes fixed values and does not bring back what was set
    // before begin2D.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetTransform(D3DTS_PROJECTION, &savedProjection);
    device->SetTransform(D3DTS_WORLD, &savedWorld);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF000000);
}

void BitmapFont::drawPanel(IDirect3DVertexBuffer8* panel)
{
    // A null panel skips only the drawing; the states for text are still set below.
    if (panel != nullptr) {
        // The panel takes its colour from its vertices, not from the font texture, and uses
        // ordinary alpha blending.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetStreamSource(0, panel, sizeof(PanelVertex));
        device->SetVertexShader(panelVertexFormat);
        // Drawn on the device directly: a panel is not part of the frame statistics.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    // Goes back to the text blending, so that drawText can follow directly. Stream and vertex
    // format need no reset, as drawText sets its own.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void BitmapFont::drawText(int column, int row, const char* text, int bank)
{
    if (glyphQuads == nullptr || text == nullptr) {
        return;
    }
    // Lighting is on and the glyphs have no normals, so the ambient light is the text colour
    // (the Scene's material reflects ambient fully and emits nothing).
    device->SetRenderState(D3DRS_AMBIENT, packColor(color[0], color[1], color[2], 0.0f));
    device->SetStreamSource(0, glyphQuads, fontVertexSize);
    device->SetVertexShader(fontVertexFormat);
    const std::size_t length = std::strlen(text);
    const float y = gridY(row);
    for (std::size_t k = 0; k < length; ++k) {
        const int glyph = glyphIndex(text[k], bank);
        // A character without a glyph is not drawn but still takes up its column, because k goes
        // on counting.
        if (glyph < 0) {
            continue;
        }
        const D3DMATRIX place = matrixTranslation(gridX(column + static_cast<int>(k)), y, 0);
        device->SetTransform(D3DTS_WORLD, &place);
        // Each glyph owns four vertices, so glyph 33 starts at vertex 132; the strip's two
        // triangles form its quad.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(4 * glyph), 2);
    }
}

namespace {
// Draws the label (if any) and returns the column where the number starts.
int drawLabel(BitmapFont& font, int column, int row, const char* label)
{
    if (label == nullptr) {
        return column;
    }
    font.drawText(column, row, label, 0);
    // One blank column follows the label: "FPS" at column 2 puts the number at column 6. An empty
    // label still moves it by one.
    return column + static_cast<int>(std::strlen(label)) + 1;
}
}  // namespace

void BitmapFont::drawInt(int column, int row, int value, const char* label)
{
    column = drawLabel(*this, column, row, label);
    std::snprintf(numberText, sizeof numberText, "%d", value);
    drawText(column, row, numberText, 0);
}

void BitmapFont::drawFloat(int column, int row, float value, const char* label, int digits)
{
    column = drawLabel(*this, column, row, label);
    formatSignificant(value, digits, numberText, sizeof numberText);
    drawText(column, row, numberText, 0);
}

void BitmapFont::drawVector(int column, int row, const Vec3& v, const char* label)
{
    column = drawLabel(*this, column, row, label);
    const float components[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        // Two digits keep each number inside its ten columns: even -123.4 becomes "-1.2e+002",
        // nine characters. The buffer is reused, so each component is drawn before the next is
        // formatted.
        formatSignificant(components[i], 2, numberText, sizeof numberText);
        drawText(column + 10 * i, row, numberText, 0);
    }
}
