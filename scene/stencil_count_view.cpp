#include "scene/stencil_count_view.h"

#include "app/process/globals.h"
#include "math/color.h"
#include "math/matrix.h"
#include "scene/render_state.h"

namespace {

constexpr int legendFirstRow = stencilLegendTitleRow + 1;
constexpr int legendColumns = 31;

}  // namespace

// Device stencil test: passes when (reference comparison stored value), so GREATER 128 takes the
// values below 128 and LESSEQUAL 131 those from 131 up.
const StencilCountBand stencilCountBands[stencilCountBandCount] = {
    {D3DCMP_EQUAL, clearStencil, {0, 0, 0, 0.5f}, "128 lit: the picture, dimmed", "128 osvetlene: obraz stmaveny"},
    {D3DCMP_EQUAL, clearStencil + 1, {0.15f, 0.45f, 1, 0.75f}, "129 inside one volume", "129 v jednom tienovom telese"},
    {D3DCMP_EQUAL, clearStencil + 2, {0.1f, 0.9f, 0.2f, 0.75f}, "130 inside two volumes", "130 v dvoch telesach"},
    {D3DCMP_LESSEQUAL, clearStencil + 3, {0.95f, 0.25f, 0.95f, 0.75f}, "131+ inside three or more",
     "131+ v troch a viac telesach"},
    {D3DCMP_GREATER, clearStencil, {1, 0.15f, 0, 0.75f}, "below 128: a wrong count", "pod 128: chybny pocet"},
};

const StencilCountBand& stencilCountBandOf(BYTE stencil)
{
    if (stencil < clearStencil) {
        return stencilCountBands[4];
    }
    if (stencil >= clearStencil + 3) {
        return stencilCountBands[3];
    }
    return stencilCountBands[stencil - clearStencil];
}

D3DCOLOR stencilViewColor(BYTE stencil, D3DCOLOR picture)
{
    const D3DCOLOR band = packColor(stencilCountBandOf(stencil).color);
    const float alpha = static_cast<float>(band >> 24) / 255.0f;
    D3DCOLOR out = 0xff000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = static_cast<float>((band >> shift) & 0xff);
        const float p = static_cast<float>((picture >> shift) & 0xff);
        const float mixed = c * alpha + p * (1 - alpha);
        out |= static_cast<D3DCOLOR>(mixed + 0.5f) << shift;
    }
    return out;
}

StencilCountView::~StencilCountView() { releaseQuads(); }

void StencilCountView::releaseQuads()
{
    for (IDirect3DVertexBuffer8*& quad : quads) {
        if (quad != nullptr) {
            quad->Release();
            quad = nullptr;
        }
    }
    if (legendPanel != nullptr) {
        legendPanel->Release();
        legendPanel = nullptr;
    }
}

bool StencilCountView::makeQuads()
{
    // All or none: a failure part way leaves nothing behind, and the next frame tries again.
    releaseQuads();
    auto make = [](IDirect3DVertexBuffer8*& buffer, float x0, float y0, float x1, float y1, D3DCOLOR color) {
        buffer = makePanel(x0, y0, x1, y1, color);
        return buffer != nullptr;
    };
    for (int i = 0; i < stencilCountBandCount; ++i) {
        if (!make(quads[i], 0, 0, 800, 600, packColor(stencilCountBands[i].color))) {
            releaseQuads();
            return false;
        }
    }
    // fontTopRowY is the lower edge of row 0; the title sits one row above the bands.
    const float top = static_cast<float>(fontTopRowY - (legendFirstRow - 2) * fontCellHeight);
    const float bottom = static_cast<float>(fontTopRowY - (legendFirstRow + stencilCountBandCount - 1) * fontCellHeight);
    if (!make(legendPanel, 0, bottom - 4, static_cast<float>(legendColumns * fontCellWidth), top + 4,
              packColor(0, 0, 0, 0.7f))) {
        releaseQuads();
        return false;
    }
    return true;
}

void StencilCountView::draw(BitmapFont& font)
{
    // The legend's panel is made last: with it every quad exists.
    if (legendPanel == nullptr && !makeQuads()) {
        return;
    }
    const D3DMATRIX identity = matrixIdentity();
    device->SetTransform(D3DTS_WORLD, &identity);
    setState(D3DRS_STENCILENABLE, TRUE);
    setState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    setState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    setState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    for (int i = 0; i < stencilCountBandCount; ++i) {
        setState(D3DRS_STENCILFUNC, stencilCountBands[i].comparison);
        setState(D3DRS_STENCILREF, stencilCountBands[i].reference);
        setState(D3DRS_LIGHTING, FALSE);
        font.drawPanel(quads[i]);
    }
    setState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    setState(D3DRS_STENCILENABLE, FALSE);
}

void StencilCountView::drawLegend(BitmapFont& font, bool english)
{
    if (legendPanel == nullptr) {
        return;
    }
    const D3DMATRIX identity = matrixIdentity();
    device->SetTransform(D3DTS_WORLD, &identity);
    setState(D3DRS_LIGHTING, FALSE);
    font.drawPanel(legendPanel);
    const float saved[4] = {font.color[0], font.color[1], font.color[2], font.color[3]};
    font.color[0] = font.color[1] = font.color[2] = font.color[3] = 1;
    font.drawText(1, legendFirstRow - 1, english ? "stencil count:" : "pocet v stencile:", 0);
    for (int i = 0; i < stencilCountBandCount; ++i) {
        const StencilCountBand& band = stencilCountBands[i];
        // The dimmed picture's line in grey, the others in the colour they name.
        const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
        const float* color = band.color[3] < 0.75f ? grey : band.color;
        for (int c = 0; c < 3; ++c) {
            font.color[c] = color[c];
        }
        font.drawText(1, legendFirstRow + i, english ? band.english : band.slovak, 0);
    }
    for (int c = 0; c < 4; ++c) {
        font.color[c] = saved[c];
    }
}
