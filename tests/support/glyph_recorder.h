// A recording device that also notes, for every draw, the world translation, the ambient colour
// and the stream, and turns the glyph draws back into characters on the text grid.
#pragma once

#include "app/process/globals.h"
#include "support/recording_device.h"
#include "support/scratch_folder.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

struct Draw {
    float x = 0;
    float y = 0;
    float scaleX = 1;
    float scaleY = 1;
    UINT startVertex = 0;
    UINT primitives = 0;
    DWORD ambient = 0;
    DWORD vertexShader = 0;
    IDirect3DVertexBuffer8* stream = nullptr;
};

class GlyphRecorder : public test::RecordingDevice {
public:
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override
    {
        const D3DMATRIX& world = transforms[D3DTS_WORLD];
        Draw draw;
        draw.x = world.m[3][0];
        draw.y = world.m[3][1];
        draw.scaleX = world.m[0][0];
        draw.scaleY = world.m[1][1];
        draw.startVertex = startVertex;
        draw.primitives = primitiveCount;
        draw.ambient = renderStates[D3DRS_AMBIENT];
        draw.vertexShader = vertexShader;
        draw.stream = stream0;
        draws.push_back(draw);
        return test::RecordingDevice::DrawPrimitive(type, startVertex, primitiveCount);
    }

    // The glyph draws (vertex format 0x102) as cells of the grid: (row, column) -> glyph index.
    std::map<std::pair<int, int>, int> glyphCells() const
    {
        std::map<std::pair<int, int>, int> cells;
        for (const Draw& draw : draws) {
            if (draw.vertexShader != 0x102) {
                continue;
            }
            const int column = static_cast<int>(draw.x) / 11;
            const int row = (584 - static_cast<int>(draw.y)) / 16;
            cells[{row, column}] = static_cast<int>(draw.startVertex / 4);
        }
        return cells;
    }

    // The characters drawn on `row` from `column` on, as text: bank 0 glyphs as their codes, bank
    // 1 glyphs of the second set as their codes too, frame pieces as their codes 18..26; cells
    // left empty read as '~'. Ends at the last drawn cell of the row.
    std::string textOnRow(int row, int column = 0) const
    {
        const auto cells = glyphCells();
        int last = -1;
        for (const auto& [cell, glyph] : cells) {
            if (cell.first == row) {
                last = std::max(last, cell.second);
            }
        }
        std::string text;
        for (int c = column; c <= last; ++c) {
            auto found = cells.find({row, c});
            if (found == cells.end()) {
                text += '~';
                continue;
            }
            const int glyph = found->second;
            text += static_cast<char>(glyph < 128 ? (glyph < 96 ? glyph + 32 : glyph - 96) : glyph - 96);
        }
        return text;
    }

    std::vector<Draw> draws;
};

// A small 24-bit bitmap file (32 x 32, grey) in the temporary directory, for fonts to load.
inline std::string glyphBitmapFile()
{
    static const std::string path = [] {
        // One file per test process: ctest runs many at once, and a shared file could be read
        // while another process rewrites it.
        static const test::ScratchFolder folder("kalvex_ui_test_font_");
        const std::string file = (folder.path / "font.bmp").string();
        const int side = 32;
        const int imageBytes = side * side * 3;
        unsigned char header[54] = {'B', 'M'};
        auto put32 = [&](int at, int value) {
            for (int i = 0; i < 4; ++i) {
                header[at + i] = static_cast<unsigned char>(value >> (8 * i));
            }
        };
        put32(2, 54 + imageBytes);
        put32(10, 54);
        put32(14, 40);
        put32(18, side);
        put32(22, side);
        header[26] = 1;
        header[28] = 24;
        put32(34, imageBytes);
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(header, 1, sizeof header, out);
            const std::vector<unsigned char> pixels(static_cast<std::size_t>(imageBytes), 0x80);
            std::fwrite(pixels.data(), 1, pixels.size(), out);
            std::fclose(out);
        }
        return file;
    }();
    return path;
}

// Installs a GlyphRecorder as the process-wide device for the lifetime of the object.
class ScopedGlyphRecorder {
public:
    ScopedGlyphRecorder() : previous(device), previousCaps(deviceCaps)
    {
        device = &recorder;
        deviceCaps = recorder.caps;
    }
    ~ScopedGlyphRecorder()
    {
        device = previous;
        deviceCaps = previousCaps;
    }
    GlyphRecorder* operator->() { return &recorder; }
    GlyphRecorder& operator*() { return recorder; }

private:
    GlyphRecorder recorder;
    IDirect3DDevice8* previous;
    D3DCAPS8 previousCaps;
};

}  // namespace uitest
