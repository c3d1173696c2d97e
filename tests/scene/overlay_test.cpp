// The overlay: help panel, help texts, statistics and camera vectors, on the recording device.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "model/statistics.h"
#include "support/glyph_recorder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using uitest::ScopedGlyphRecorder;

struct PanelVertex {
    float x, y, z;
    DWORD color;
};

TEST(HelpPanel, IsAStripOverTheRectangle)
{
    ScopedGlyphRecorder recorder;
    Scene scene;
    ASSERT_TRUE(scene.createHelpPanel(10, 555, 720, 230, 0.6f));
    test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(scene.helpPanel);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->bytes.size(), 64u);
    EXPECT_EQ(buffer->fvf, 0x42u);
    EXPECT_FALSE(buffer->locked);
    const auto* v = reinterpret_cast<const PanelVertex*>(buffer->bytes.data());
    const float expected[4][2] = {{10, 230}, {720, 230}, {10, 555}, {720, 555}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0) << i;
        EXPECT_EQ(v[i].color, 0x99000000u) << i;
    }
    // A second panel replaces the first; failures report false and leak nothing.
    ASSERT_TRUE(scene.createHelpPanel(0, 1, 2, 3, 1.0f));
    EXPECT_EQ(recorder->liveObjects, 1);
    recorder->failVertexBufferCreation = 1;
    EXPECT_FALSE(scene.createHelpPanel(0, 1, 2, 3, 1.0f));
    EXPECT_EQ(recorder->liveObjects, 0);
    recorder->failVertexBufferLock = 1;
    EXPECT_FALSE(scene.createHelpPanel(0, 1, 2, 3, 1.0f));
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.font.load(uitest::glyphBitmapFile().c_str()));
        ASSERT_TRUE(scene.createHelpPanel(10, 555, 720, 230, 0.6f));
        saved = englishLanguage;
    }
    void TearDown() override { englishLanguage = saved; }
    ScopedGlyphRecorder recorder;
    Scene scene;
    bool saved = true;
};

TEST_F(Overlay, HelpInBothLanguages)
{
    struct Case {
        bool english;
        int row;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {true, 3, 21, "Program: Kalvex"},
        {true, 5, 10, "Controls:"},
        {true, 6, 2, "space and right button - jump"},
        {true, 10, 2, "Character on right is to use to control item out of menu."},
        {true, 13, 2, "In program, press key increase, shift+key. decrease"},
        {true, 19, 2, "W, S, A, D, arrows, Page Up,Page Down, mouse - moving"},
        {true, 21, 2, "R - reset camera"},
        {false, 3, 21, "Program: Kalvex"},
        {false, 5, 10, "Pouzivane klavesy:"},
        {false, 7, 2, "lave tlacitko - vystreli svetlo, s shift iba jedno svetlo"},
        {false, 16, 2, "F12 - ulozi obrazovku do subora"},
        {false, 20, 2, "shift - pomaly alebo rychli pohyb"},
    };
    for (bool english : {true, false}) {
        englishLanguage = english;
        recorder->draws.clear();
        scene.font.color[0] = 0.3f;
        scene.font.color[1] = 0.0f;
        scene.drawHelp();
        // The panel comes first, straight from its buffer.
        ASSERT_FALSE(recorder->draws.empty());
        EXPECT_EQ(recorder->draws.front().stream, scene.helpPanel);
        EXPECT_EQ(recorder->draws.front().vertexShader, 0x42u);
        for (const Case& c : cases) {
            if (c.english == english) {
                EXPECT_EQ(recorder->textOnRow(c.row, c.column), c.text) << c.row;
            }
        }
        EXPECT_EQ(recorder->textOnRow(14), "");
        // Every line after the first is white, whatever the colour before.
        for (const uitest::Draw& draw : recorder->draws) {
            const int row = (584 - static_cast<int>(draw.y)) / 16;
            if (draw.vertexShader == 0x102 && row > 3) {
                EXPECT_EQ(draw.ambient, 0x00FFFFFFu) << row;
            }
        }
    }
    EXPECT_EQ(recorder->renderStates[D3DRS_LIGHTING], static_cast<DWORD>(TRUE));
    EXPECT_EQ(recorder->renderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));
}

TEST_F(Overlay, StatisticsAndTheirRates)
{
    struct Case {
        int drawCalls, vertices, triangles;
        float rate;
        const char* rows[3];
    };
    const Case cases[] = {
        // 59.98 as a float is a little below 59.98: 3000 of it make 179939.998, floored.
        {120, 3000, 1000, 59.98f,
         {"DrawPrimitive count:~120~~~~~~7197.", "vertex count:~3000~~~~~~~~~~~~179939.",
          "triangle count:~1000~~~~~~~~~~59979."}},
        {0, 0, 0, 59.98f, {"DrawPrimitive count:~0~~~~~~~~0.", "vertex count:~0~~~~~~~~~~~~~~~0.", "triangle count:~0~~~~~~~~~~~~~0."}},
    };
    for (const Case& c : cases) {
        recorder->draws.clear();
        frameDrawCalls = c.drawCalls;
        frameVertices = c.vertices;
        frameTriangles = c.triangles;
        scene.shownRate = c.rate;
        scene.drawStatistics();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(recorder->textOnRow(r + 1), c.rows[r]) << c.drawCalls << " row " << r + 1;
        }
    }
}

TEST_F(Overlay, ShadowTechniqueAndVolumePixels)
{
    struct Case {
        ShadowTechnique technique;
        ShadowCounting used;
        bool twoSidedCapable, variables, queryUnavailable;
        long long pixels;
        int row;
        const char* lines[2];
    };
    const Case cases[] = {
        {{}, ShadowCounting::DepthFail, true, false, false, 123456, 4,
         {"shadows: depth-fail, two-pass, cpu", "volume pixels:~123456"}},
        {{ShadowCounting::Automatic, StencilPasses::TwoSided, VolumeExtrusion::VertexProgram}, ShadowCounting::DepthPass,
         true, true, false, 0, 8, {"shadows: auto (depth-pass), two-sided, gpu", "volume pixels:~0"}},
        // Two-sided asked for on a device without it: the two passes run and are named.
        {{ShadowCounting::DepthPass, StencilPasses::TwoSided}, ShadowCounting::DepthPass, false, false, false, -1, 4,
         {"shadows: depth-pass, two-pass, cpu", "volume pixels:"}},
        {{}, ShadowCounting::DepthFail, true, false, true, -1, 4,
         {"shadows: depth-fail, two-pass, cpu", "volume pixels: not counted"}},
    };
    for (const Case& c : cases) {
        recorder->draws.clear();
        scene.shadows.technique = c.technique;
        scene.shadows.countingUsed = c.used;
        scene.shadows.twoSidedStencilCapable = c.twoSidedCapable;
        scene.printVariables = c.variables;
        scene.shadows.volumePixels.unavailable = c.queryUnavailable;
        scene.shadows.volumePixels.pixels = c.pixels;
        scene.drawTechniqueStatus();
        EXPECT_EQ(recorder->textOnRow(c.row), c.lines[0]);
        EXPECT_EQ(recorder->textOnRow(c.row + 1), c.lines[1]);
    }
}

TEST_F(Overlay, StencilLegendNamesTheBandsInEitherLanguageOnlyInTheStencilView)
{
    const char* const english[] = {"stencil count:", "128 lit: the picture, dimmed", "129 inside one volume",
                                   "130 inside two volumes", "131+ inside three or more", "below 128: a wrong count"};
    const char* const slovak[] = {"pocet v stencile:", "128 osvetlene: obraz stmaveny", "129 v jednom tienovom telese",
                                  "130 v dvoch telesach", "131+ v troch a viac telesach", "pod 128: chybny pocet"};
    for (bool inEnglish : {true, false}) {
        recorder->draws.clear();
        scene.views.view = LearnerView::Stencil;
        scene.views.drawCounts(scene.font);
        scene.views.drawLegend(scene.font, inEnglish);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(recorder->textOnRow(31 + i, 1), (inEnglish ? english : slovak)[i]);
        }
    }
    // The other views draw neither the counts nor the legend.
    for (LearnerView other : {LearnerView::Normal, LearnerView::Silhouettes}) {
        recorder->draws.clear();
        scene.views.view = other;
        scene.views.drawCounts(scene.font);
        scene.views.drawLegend(scene.font, true);
        EXPECT_TRUE(recorder->draws.empty()) << learnerViewName(other);
    }
}

TEST(StencilCountView, BuffersThatCannotAllBeMadeLeaveNothingAndAreTriedAgain)
{
    ScopedGlyphRecorder recorder;
    BitmapFont font;
    StencilCountView view;
    // The third of the six buffers fails: nothing stays, nothing is drawn.
    recorder->failVertexBufferCreation = 3;
    view.draw(font);
    EXPECT_EQ(recorder->liveObjects, 0);
    EXPECT_TRUE(recorder->draws.empty());
    // The next frame makes all six and draws the five quads.
    view.draw(font);
    EXPECT_EQ(recorder->liveObjects, 6);
    EXPECT_EQ(recorder->draws.size(), static_cast<size_t>(stencilCountBandCount));
    view.draw(font);
    EXPECT_EQ(recorder->liveObjects, 6);
}

TEST_F(Overlay, CameraVectors)
{
    scene.camera.position = {0, 5, 10};
    scene.camera.right = {1, 0, 0};
    scene.camera.up = {0, 0.8660254f, -0.5f};
    scene.camera.direction = {0, -0.5f, -0.8660254f};
    scene.drawVariables();
    EXPECT_EQ(recorder->textOnRow(4), "vp~0.~~~~~~~~5.~~~~~~~~10");
    EXPECT_EQ(recorder->textOnRow(5), "vr~1.~~~~~~~~0.~~~~~~~~0.");
    EXPECT_EQ(recorder->textOnRow(6), "vu~0.~~~~~~~~0.87~~~~~~-0.5");
    EXPECT_EQ(recorder->textOnRow(7), "vd~0.~~~~~~~~-0.5~~~~~~-0.87");
}

}  // namespace
