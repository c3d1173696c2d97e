// BitmapFont: the number format, glyph selection, the glyph quads, text placement and the 2D
// bracket, on the recording device.
#include "ui/bitmap_font.h"

#include "support/glyph_recorder.h"
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using uitest::ScopedGlyphRecorder;

// The digit count decides between the two forms. A finite value prints fixed while the decimal
// exponent left after rounding runs from -1 to digits - 1. With 4 digits, 1234.4 (exponent 3)
// gives 1234, 12344 (exponent 4) gives 1.234e+004, and 0.05 (exponent -2) gives 5.e-002.
TEST(FormatSignificant, FixedAndExponentForms)
{
    struct Case {
        int digits;
        float value;
        const char* text;
    };
    // Trailing zeros are dropped but the point stays, so 1 prints as `1.`. In the fixed form the
    // point goes too once the digits before it use up the count, as in 12 at two digits. 123456789
    // ends in 792 because that is the nearest float.
    const Case cases[] = {
        {4, 0.2f, "0.2"},
        {4, 1.0f, "1."},
        {4, 0.0f, "0."},
        {4, 0.1234567f, "0.1235"},
        {4, 0.05f, "5.e-002"},
        {2, 0.8660254f, "0.87"},
        {2, -0.5f, "-0.5"},
        {2, 12.3f, "12"},
        {2, 123.0f, "1.2e+002"},
        // Rounding that carries into the next digit moves the exponent with it.
        {4, 9.9996f, "10."},
        {2, 99.7f, "1.e+002"},
        {4, 999.96f, "1000"},
        {4, 9999.6f, "1.e+004"},
        // The largest exponent that still prints fixed, and the first that does not.
        {4, 1234.4f, "1234"},
        {4, 12344.0f, "1.234e+004"},
        {9, 7197.0f, "7197."},
        {9, 123456789.0f, "123456792"},
        {4, -0.000123f, "-1.23e-004"},
        {4, 1.5e-30f, "1.5e-030"},
        {4, 3.0e20f, "3.e+020"},
        {1, 5.0f, "5"},
        {1, 0.05f, "5.e-002"},
        {1, 0.5f, "0.5"},
        // Digits below 1 count as 1.
        {0, 0.5f, "0.5"},
        {4, std::numeric_limits<float>::infinity(), "inf"},
        {4, -std::numeric_limits<float>::infinity(), "-inf"},
        {4, std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSignificant(c.value, c.digits), c.text) << c.digits << " digits of " << c.value;
    }
}

TEST(FormatSignificant, WritesWithinTheBuffer)
{
    // The x filling makes an unwritten terminator show. The full text, -1.23e-004, has ten
    // characters; five bytes hold four of them and the terminator, and the result is the length
    // written, not the length wanted.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(formatSignificant(-0.000123f, 4, small, sizeof small), 4u);
    EXPECT_STREQ(small, "-1.2");
    char none[1] = {'x'};
    EXPECT_EQ(formatSignificant(1.0f, 4, none, sizeof none), 0u);
    EXPECT_EQ(none[0], '\0');
}

// Codes 32 to 127 map to code - 32 in bank 0 and to code + 96 in bank 1, so 'A' (65) is glyph 33
// or 161. Bank 1 also has the frame pieces, codes 18 to 26, by the same + 96: 18 gives 114 and 26
// gives 122. Other codes and other banks give -1.
TEST(GlyphIndex, BanksAndFramePieces)
{
    struct Case {
        int code;
        int bank;
        int glyph;
    };
    const Case cases[] = {
        {' ', 0, 0},    {'A', 0, 33},   {127, 0, 95},  {31, 0, -1},  {19, 0, -1},  {0, 0, -1},
        {' ', 1, 128},  {'A', 1, 161},  {127, 1, 223}, {18, 1, 114}, {22, 1, 118}, {26, 1, 122},
        {17, 1, -1},    {27, 1, -1},    {31, 1, -1},   {0x80, 0, -1}, {0xC8, 1, -1}, {0xFF, 1, -1},
        {'A', 2, -1},   {'A', -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyphIndex(static_cast<char>(c.code), c.bank), c.glyph) << "code " << c.code << " bank " << c.bank;
    }
    // Whatever the byte, no bank addresses a glyph outside the 256 quads.
    for (int code = 0; code < 256; ++code) {
        // Where char is signed, codes from 0x80 up arrive negative, so a mapping that used them as
        // they come would give an index outside the buffer.
        for (int bank = 0; bank < 2; ++bank) {
            const int glyph = glyphIndex(static_cast<char>(code), bank);
            EXPECT_TRUE(glyph == -1 || (glyph >= 0 && glyph < 256)) << code;
        }
    }
}

// Mirrors one vertex of the glyph buffer so that its raw bytes can be read back: five floats, 20
// bytes, in the order that vertex format 0x102 (position and one texture coordinate pair)
// prescribes.
struct GlyphVertex {
    float x, y, z, u, v;
};

TEST(BitmapFontLoad, BuildsTheGlyphQuads)
{
    ScopedGlyphRecorder recorder;
    BitmapFont font;
    // A value other than 1 before loading shows that load itself resets the colour to white.
    font.color[1] = 0.25f;
    ASSERT_TRUE(font.load(uitest::glyphBitmapFile().c_str()));
    EXPECT_EQ(font.color[1], 1.0f);
    ASSERT_NE(font.fontTexture.texture, nullptr);
    test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(font.glyphQuads);
    ASSERT_NE(buffer, nullptr);
    // 256 glyphs x 4 vertices x 20 bytes = 20480.
    EXPECT_EQ(buffer->bytes.size(), 20480u);
    EXPECT_EQ(buffer->fvf, 0x102u);
    EXPECT_EQ(buffer->usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_FALSE(buffer->locked);
    const auto* vertices = reinterpret_cast<const GlyphVertex*>(buffer->bytes.data());
    struct Case {
        int glyph;
        float uLeft, vTop;
    };
    // The texture is a grid of 16 x 16 glyphs, each 1/16 = 0.0625 wide and high. Glyph 122 = 7 x
    // 16 + 10 sits in row 7, column 10, so its left edge is 10/16 = 0.625 and its top 7/16 =
    // 0.4375.
    for (const Case c : {Case{0, 0, 0}, Case{17, 0.0625f, 0.0625f}, Case{122, 0.625f, 0.4375f}, Case{255, 0.9375f, 0.9375f}}) {
        const GlyphVertex* q = vertices + 4 * c.glyph;
        // The order is bottom left, top left, bottom right, top right. Screen y grows upwards
        // while v grows downwards, so the vertices at y = 0 take the larger v.
        const GlyphVertex expected[4] = {{0, 0, 0, c.uLeft, c.vTop + 0.0625f},
                                         {0, 16, 0, c.uLeft, c.vTop},
                                         {16, 0, 0, c.uLeft + 0.0625f, c.vTop + 0.0625f},
                                         {16, 16, 0, c.uLeft + 0.0625f, c.vTop}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(q[i].x, expected[i].x) << c.glyph << " vertex " << i;
            EXPECT_FLOAT_EQ(q[i].y, expected[i].y) << c.glyph << " vertex " << i;
            EXPECT_FLOAT_EQ(q[i].z, 0) << c.glyph << " vertex " << i;
            EXPECT_FLOAT_EQ(q[i].u, expected[i].u) << c.glyph << " vertex " << i;
            EXPECT_FLOAT_EQ(q[i].v, expected[i].v) << c.glyph << " vertex " << i;
        }
    }
}

TEST(BitmapFontLoad, FailsWithoutLeakingWhenTheBufferFails)
{
    // Pass 0 fails the creation of the buffer and pass 1 its lock. In the second case a buffer
    // already exists, and load has to release it for the count of live objects to come out as 1.
    for (int which = 0; which < 2; ++which) {
        ScopedGlyphRecorder recorder;
        BitmapFont font;
        (which == 0 ? recorder->failVertexBufferCreation : recorder->failVertexBufferLock) = 1;
        EXPECT_FALSE(font.load(uitest::glyphBitmapFile().c_str())) << which;
        EXPECT_EQ(font.glyphQuads, nullptr) << which;
        // Only the texture is still alive; drawing without quads draws nothing.
        EXPECT_EQ(recorder->liveObjects, 1) << which;
        font.drawText(0, 0, "abc", 0);
        EXPECT_TRUE(recorder->draws.empty()) << which;
    }
}

class BitmapFontDraw : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(font.load(uitest::glyphBitmapFile().c_str())); }
    // Declared before the font, so the recording device exists before the font and is destroyed
    // after it.
    ScopedGlyphRecorder recorder;
    BitmapFont font;
};

TEST_F(BitmapFontDraw, PlacesEachCharacterOnTheGrid)
{
    // The 0.5 becomes 0x7F in the expected ambient light, because 0.5 x 255 = 127.5 loses its
    // fraction.
    font.color[0] = 1;
    font.color[1] = 0.5f;
    font.color[2] = 0;
    font.drawText(3, 2, "Hi", 0);
    ASSERT_EQ(recorder->draws.size(), 2u);
    const uitest::Draw& h = recorder->draws[0];
    const uitest::Draw& i = recorder->draws[1];
    // A cell is 11 pixels wide and 16 high, and y counts from the bottom: x = 11 x 3 = 33 and y =
    // 584 - 16 x 2 = 552. The next character is one cell on, at 44.
    EXPECT_FLOAT_EQ(h.x, 33);
    EXPECT_FLOAT_EQ(h.y, 552);
    EXPECT_EQ(h.startVertex, 4u * ('H' - 32));
    EXPECT_FLOAT_EQ(i.x, 44);
    EXPECT_EQ(i.startVertex, 4u * ('i' - 32));
    EXPECT_EQ(h.primitives, 2u);
    // The colour is the ambient light, without an alpha byte.
    EXPECT_EQ(h.ambient, 0x00FF7F00u);
    EXPECT_EQ(h.stream, font.glyphQuads);
    EXPECT_EQ(recorder->stream0Stride, 20u);

    // Row 0 is the top line, row 36 the lowest whole one.
    recorder->draws.clear();
    font.drawText(0, 0, "x", 0);
    font.drawText(0, 36, "x", 1);
    ASSERT_EQ(recorder->draws.size(), 2u);
    EXPECT_FLOAT_EQ(recorder->draws[0].y, 584);
    // 584 - 16 x 36 = 8; one row further down would start at -8, partly below the screen.
    EXPECT_FLOAT_EQ(recorder->draws[1].y, 8);
    EXPECT_EQ(recorder->draws[1].startVertex, 4u * ('x' + 96));
}

TEST_F(BitmapFontDraw, SkipsCodesWithoutGlyphsButKeepsTheirCells)
{
    // Code 19 is a frame piece in bank 1 (19 + 96 = 115) and has no glyph in bank 0; 1 and 0xE9
    // have none in either. 'B' is the fifth character, so it stays at 4 x 11 = 44.
    const char text[] = {'A', 1, 19, static_cast<char>(0xE9), 'B', 0};
    font.drawText(0, 0, text, 0);
    ASSERT_EQ(recorder->draws.size(), 2u);
    EXPECT_FLOAT_EQ(recorder->draws[0].x, 0);
    EXPECT_FLOAT_EQ(recorder->draws[1].x, 44);
    recorder->draws.clear();
    font.drawText(0, 1, text, 1);
    // Bank 1 draws the frame piece, still not the others.
    ASSERT_EQ(recorder->draws.size(), 3u);
    EXPECT_EQ(recorder->draws[1].startVertex, 4u * 115);
    EXPECT_FLOAT_EQ(recorder->draws[1].x, 22);
}

TEST_F(BitmapFontDraw, EmptyTextSetsStateButDrawsNothing)
{
    recorder->clearCalls();
    // Only red is taken away, so the ambient value 0x0000FFFF proves that the colour was sent
    // although there was no character to draw.
    font.color[0] = 0;
    font.drawText(5, 5, "", 0);
    EXPECT_TRUE(recorder->callsNamed("SetTransform").empty());
    EXPECT_TRUE(recorder->callsNamed("DrawPrimitive").empty());
    EXPECT_EQ(recorder->renderStates[D3DRS_AMBIENT], 0x0000FFFFu);
    EXPECT_EQ(recorder->vertexShader, 0x102u);
    EXPECT_EQ(recorder->stream0, font.glyphQuads);
}

TEST_F(BitmapFontDraw, NumbersFollowTheirLabels)
{
    // One empty cell separates label and number, so after the two characters of `ab` the number
    // starts in column 3. With a null label it starts in the given column itself.
    font.drawInt(0, 1, -42, "ab");
    EXPECT_EQ(recorder->textOnRow(1), "ab~-42");
    font.drawInt(4, 2, 7, nullptr);
    EXPECT_EQ(recorder->textOnRow(2, 4), "7");
    font.drawFloat(0, 3, 7197.0f, "DrawPrimitive count:", 9);
    EXPECT_EQ(recorder->textOnRow(3), "DrawPrimitive count:~7197.");
    // The components are printed with two digits and start ten columns apart, whatever their
    // length: here in columns 3, 13 and 23.
    font.drawVector(0, 4, Vec3{0, 0.8660254f, -0.5f}, "vp");
    EXPECT_EQ(recorder->textOnRow(4), "vp~0.~~~~~~~~0.87~~~~~~-0.5");
    font.drawVector(2, 5, Vec3{1, 2, 3}, nullptr);
    EXPECT_EQ(recorder->textOnRow(5, 2), "1.~~~~~~~~2.~~~~~~~~3.");
}

TEST_F(BitmapFontDraw, BracketRestoresTransformsAndStates)
{
    // Unusual entries in the projection and a shifted world make a bracket that merely reset both
    // matrices to identity fail the comparison after end2D.
    D3DMATRIX projection = matrixIdentity();
    projection.m[0][0] = 2.5f;
    projection.m[3][2] = -0.25f;
    const D3DMATRIX world = matrixTranslation(1, 2, 3);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &world);

    // Lighting has to be on inside the bracket because the text colour travels as ambient light,
    // which the fixed pipeline applies only to lit vertices.
    font.begin2D();
    EXPECT_EQ(recorder->renderStates[D3DRS_ZENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(recorder->renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(TRUE));
    EXPECT_EQ(recorder->renderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));
    EXPECT_EQ(recorder->renderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(recorder->renderStates[D3DRS_LIGHTING], static_cast<DWORD>(TRUE));
    EXPECT_EQ(recorder->renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(recorder->textures[0], static_cast<IDirect3DBaseTexture8*>(font.fontTexture.texture));
    // The ortho projection maps the 800 x 600 screen onto the clip square.
    const float corner[4] = {800, 600, 0, 1};
    float clip[4];
    transformPoint(recorder->transforms[D3DTS_PROJECTION], corner, clip);
    EXPECT_NEAR(clip[0], 1, 1e-6);
    EXPECT_NEAR(clip[1], 1, 1e-6);
    // Drawing text moves the world transform for its characters, so without this call the check of
    // the restored world would prove little.
    font.drawText(10, 10, "moves the world", 0);
    font.end2D();

    EXPECT_TRUE(recorder->transforms[D3DTS_PROJECTION] == projection);
    EXPECT_TRUE(recorder->transforms[D3DTS_WORLD] == world);
    EXPECT_EQ(recorder->renderStates[D3DRS_ZENABLE], static_cast<DWORD>(TRUE));
    EXPECT_EQ(recorder->renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(recorder->renderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(recorder->renderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(recorder->renderStates[D3DRS_LIGHTING], static_cast<DWORD>(FALSE));
    EXPECT_EQ(recorder->renderStates[D3DRS_AMBIENT], 0xFF000000u);
    // The inner parentheses keep the preprocessor from splitting the macro argument at the comma
    // between the braces.
    EXPECT_EQ((recorder->stageStates[{0, D3DTSS_COLOROP}]), static_cast<DWORD>(D3DTOP_DISABLE));
}

}  // namespace
