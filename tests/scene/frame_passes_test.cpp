// Holding the frame and stepping through its passes: the captions, the steps and their keys on the
// recording device, and on the real device the pictures: after step k the frame is the frame
// drawn with only its first k passes, stepping back and forth gives the same pictures again, and
// a frame let go resumes where it was held.
#include "render_fixture.h"
#include "scene/page_controls.h"
#include "support/draw_gate_device.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rendertest::height;
using rendertest::width;

TEST(FramePassCaption, NamesThePassAndItsStatesInBothLanguagesWithinTheScreen)
{
    PassStates depthFailFront;
    depthFailFront.cull = D3DCULL_CW;
    depthFailFront.depthFunction = D3DCMP_LESS;
    depthFailFront.depthWrites = FALSE;
    depthFailFront.colourWrites = 0;
    depthFailFront.stencil = TRUE;
    depthFailFront.clockwise.depthFail = D3DSTENCILOP_DECR;
    PassStates twoSided = depthFailFront;
    twoSided.cull = D3DCULL_NONE;
    twoSided.twoSided = TRUE;
    twoSided.clockwise.depthFail = D3DSTENCILOP_INCR;
    twoSided.counterClockwise.depthFail = D3DSTENCILOP_DECR;
    PassStates dot3Lit;
    dot3Lit.colourWrites = 0xffffffff;
    dot3Lit.depthWrites = FALSE;
    dot3Lit.blend = TRUE;
    dot3Lit.sourceBlend = D3DBLEND_ONE;
    dot3Lit.destinationBlend = D3DBLEND_ONE;
    dot3Lit.stencil = TRUE;
    dot3Lit.clockwise.function = D3DCMP_EQUAL;
    dot3Lit.stencilReference = 128;
    dot3Lit.depthTest = D3DZB_TRUE;
    PassStates overlay;
    overlay.depthTest = D3DZB_FALSE;
    overlay.cull = D3DCULL_NONE;

    struct Case {
        FramePass pass;
        VolumePart part;
        const PassStates& states;
        std::vector<std::string> english;  // lines after the first, in order
        const char* slovakName;
    };
    const Case cases[] = {
        {FramePass::FrontFaces,
         VolumePart::SidesAndCaps,
         depthFailFront,
         {"stencil pass: front faces of the shadow volumes, sides and caps", "cull CW, depth test LESS, depth writes off, colour off",
          "stencil ALWAYS ref 0: fail KEEP, depth fail DECR, pass KEEP"},
         "stencil prechod: predne steny objemov tiena, boky a uzavery"},
        {FramePass::BothFaces,
         VolumePart::Sides,
         twoSided,
         {"stencil pass: both faces at once, two-sided, sides only",
          "cull NONE, depth test LESS, depth writes off, colour off, stencil ref 0",
          "CW faces: ALWAYS, fail KEEP, depth fail INCR, pass KEEP",
          "CCW faces: ALWAYS, fail KEEP, depth fail DECR, pass KEEP"},
         "stencil prechod: obe strany naraz, obojstranne, len boky"},
        {FramePass::Lit,
         VolumePart::Whole,
         dot3Lit,
         {"lit pass: only where the stencil is still 128",
          "cull CCW, depth test LESSEQUAL, depth writes off, colour on", "blend ONE+ONE",
          "stencil EQUAL ref 128: fail KEEP, depth fail KEEP, pass KEEP"},
         "osvetleny prechod: len kde stencil ostal 128"},
        {FramePass::Overlay,
         VolumePart::Whole,
         overlay,
         {"overlay: frame rate, statistics, help and menu",
          "cull NONE, depth test off, depth writes on, colour on, stencil test off"},
         "popisy: snimky za sekundu, statistiky, pomoc a menu"},
    };
    for (const Case& c : cases) {
        Caption english;
        formatCaption(3, 9, c.pass, c.part, c.states, true, english);
        ASSERT_EQ(english.count, static_cast<int>(c.english.size()) + 1) << c.english[0];
        EXPECT_STREQ(english.lines[0], "Held: pass 3 of 9.  F8 next, F9 back, Enter goes on");
        for (size_t i = 0; i < c.english.size(); ++i) {
            EXPECT_EQ(english.lines[i + 1], c.english[i]);
        }
        Caption slovak;
        formatCaption(3, 9, c.pass, c.part, c.states, false, slovak);
        EXPECT_GE(slovak.count, english.count);
        EXPECT_STREQ(slovak.lines[1], c.slovakName);
        EXPECT_STREQ(slovak.lines[0], "Zastavene: prechod 3 z 9.  F8 dalsi, F9 spat, Enter dalej");
    }

}

// The steps on the recording device: which passes draw, the wrap at both ends, the keys.
class FramePassSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (BYTE& key : KeyState) {
            key = 0;
        }
    }

    // One frame of `count` passes; returns which of them drew.
    std::vector<bool> runFrame(int count = 5)
    {
        passes.frameStarts();
        passes.actOnKeys();
        std::vector<bool> drawn;
        for (int i = 0; i < count; ++i) {
            drawn.push_back(passes.begins(i + 1 == count ? FramePass::Overlay : FramePass::Ambient));
        }
        return drawn;
    }

    int drawnCount(const std::vector<bool>& drawn) { return static_cast<int>(std::count(drawn.begin(), drawn.end(), true)); }

    test::ScopedRecordingDevice recorder;
    FramePasses passes;
};

TEST_F(FramePassSteps, HoldShowsTheWholeFrameThenStepsRoundBothWays)
{
    EXPECT_EQ(drawnCount(runFrame()), 5);
    EXPECT_FALSE(passes.held());
    struct Step {
        int key;
        int shown;
    };
    // F8 holds at the whole frame, then one pass at a time, round to the first; F9 goes back,
    // from the first round to the last; Return lets go.
    const Step steps[] = {{VK_F8, 5}, {VK_F8, 1}, {VK_F8, 2}, {VK_F9, 1}, {VK_F9, 5}, {VK_F9, 4},
                          {VK_F8, 5}, {VK_F8, 1}, {0, 1},     {VK_RETURN, 5}};
    for (const Step& step : steps) {
        if (step.key != 0) {
            KeyState[step.key] = 1;
        }
        const std::vector<bool> drawn = runFrame();
        EXPECT_EQ(KeyState[step.key], 0) << step.key;
        EXPECT_EQ(drawnCount(drawn), step.shown) << step.key;
        // Always the first passes: the frame as it stands after pass `shown`.
        for (int i = 0; i < step.shown; ++i) {
            EXPECT_TRUE(drawn[i]);
        }
        EXPECT_EQ(passes.shown(), step.shown);
        EXPECT_EQ(passes.held(), step.key != VK_RETURN);
    }
    // F9 does nothing to a frame that is not held.
    KeyState[VK_F9] = 1;
    EXPECT_EQ(drawnCount(runFrame()), 5);
    EXPECT_FALSE(passes.held());
}

TEST_F(FramePassSteps, AFrameWithFewerPassesThanTheStepDrawsThemAll)
{
    runFrame(6);
    passes.hold();
    runFrame(6);
    passes.previous();
    EXPECT_EQ(drawnCount(runFrame(6)), 5);
    // The volumes hidden while held: the frame has 4 passes now, all of them drawn.
    EXPECT_EQ(drawnCount(runFrame(4)), 4);
    EXPECT_EQ(passes.shown(), 4);
    // One step on goes round to the first.
    passes.next();
    EXPECT_EQ(drawnCount(runFrame(4)), 1);
}

TEST_F(FramePassSteps, HoldsAfterTheNthFrameAndReadsTheStatesOnlyWhileHeld)
{
    passes.holdAfterFrames = 3;
    for (int frame = 1; frame <= 3; ++frame) {
        recorder->clearCalls();
        EXPECT_EQ(drawnCount(runFrame()), 5) << frame;
        EXPECT_FALSE(passes.held()) << frame;
        EXPECT_TRUE(recorder->callsNamed("GetRenderState").empty());
    }
    recorder->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    runFrame();
    EXPECT_TRUE(passes.held());
    EXPECT_EQ(passes.shown(), 5);
    EXPECT_EQ(passes.statesAt(0).cull, DWORD(D3DCULL_CW));
    // Let go, it is not held again.
    passes.letGo();
    runFrame();
    runFrame();
    EXPECT_FALSE(passes.held());
}

// The real device: the whole scene in frames of the frame driver, seen through a device that can
// drop a frame's draws past a number.
class HeldFrame : public rendertest::SceneRender {
protected:
    void SetUp() override
    {
        startScene();
        if (IsSkipped()) {
            return;
        }
        scene->lightMoving = TRUE;
        gate = std::make_unique<test::DrawGateDevice>(device);
        device = gate.get();
    }

    void TearDown() override
    {
        if (gate) {
            device = gate->real;
        }
        SceneRender::TearDown();
    }

    void press(int key)
    {
        KeyState[key] = 1;
        scene->frame();
        KeyState[key] = 0;
    }

    void frame() { scene->frame(); }

    // Pixels that differ between two pictures, leaving out the caption's rows at the bottom and the
    // frame-rate line at the top (its number changes from frame to frame).
    static int differences(const std::vector<DWORD>& a, const std::vector<DWORD>& b)
    {
        const int top = fontCellHeight + 2;
        const int bottom = height - (fontTopRowY - fontCellHeight * captionFirstRow + fontCellHeight + 8);
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                count += a[i] != b[i] ? 1 : 0;
            }
        }
        return count;
    }

    std::unique_ptr<test::DrawGateDevice> gate;
};

using PassStep = std::pair<FramePass, VolumePart>;

// The pass a draw of a whole frame belongs to, told by the states it met alone: the overlay draws
// without depth test, the marker as positions and normals, the stencil passes without colour
// (with caps under depth-fail), the lit pass where the stencil equals 128, the volumes shown by their colours, and the ambient pass with none of these.
PassStep classify(const test::DrawGateDevice& gate, const test::DrawGateDevice::Draw& draw, bool caps)
{
    if (gate.state(draw, D3DRS_ZENABLE) == D3DZB_FALSE) {
        return {FramePass::Overlay, VolumePart::Whole};
    }
    if (draw.vertexShader == (D3DFVF_XYZ | D3DFVF_NORMAL)) {
        return {FramePass::LightMarker, VolumePart::Whole};
    }
    const bool stencil = gate.state(draw, D3DRS_STENCILENABLE) != FALSE;
    if (stencil && (gate.state(draw, D3DRS_COLORWRITEENABLE) & 0xF) == 0) {
        const VolumePart part = caps ? VolumePart::SidesAndCaps : VolumePart::Sides;
        if (gate.state(draw, D3DRS_TWOSIDEDSTENCILMODE)) {
            return {FramePass::BothFaces, part};
        }
        return {gate.state(draw, D3DRS_CULLMODE) == D3DCULL_CW ? FramePass::FrontFaces : FramePass::BackFaces, part};
    }
    if (stencil && gate.state(draw, D3DRS_STENCILFUNC) == D3DCMP_EQUAL) {
        return {FramePass::Lit, VolumePart::Whole};
    }
    if (gate.state(draw, D3DRS_ALPHABLENDENABLE) && gate.state(draw, D3DRS_AMBIENT) == 0xff190000) {
        return {FramePass::ShownFrontFaces, VolumePart::Whole};
    }
    if (gate.state(draw, D3DRS_ALPHABLENDENABLE) && gate.state(draw, D3DRS_AMBIENT) == 0xff001919) {
        return {FramePass::ShownBackFaces, VolumePart::Whole};
    }
    return {FramePass::Ambient, VolumePart::Whole};
}

struct Choice {
    const char* name;
    ShadowTechnique technique;
    BOOL perPixelLighting;
    BOOL showShadowVolume;
    std::vector<PassStep> passes;
};

TEST_F(HeldFrame, EveryStepIsTheFrameDrawnWithOnlyItsFirstPasses)
{
    if (IsSkipped()) {
        return;
    }
    using P = FramePass;
    using V = VolumePart;
    auto with = [&](std::vector<PassStep> start, bool shown) {
        start.push_back({P::Lit, V::Whole});
        if (shown) {
            start.push_back({P::ShownFrontFaces, V::Whole});
            start.push_back({P::ShownBackFaces, V::Whole});
        }
        start.push_back({P::LightMarker, V::Whole});
        start.push_back({P::Overlay, V::Whole});
        return start;
    };
    const std::vector<PassStep> depthFail = {{P::Ambient, V::Whole}, {P::FrontFaces, V::SidesAndCaps},
                                             {P::BackFaces, V::SidesAndCaps}};
    const std::vector<PassStep> depthPass = {{P::Ambient, V::Whole}, {P::FrontFaces, V::Sides}, {P::BackFaces, V::Sides}};
    const std::vector<PassStep> twoSidedFail = {{P::Ambient, V::Whole}, {P::BothFaces, V::SidesAndCaps}};
    const std::vector<PassStep> twoSidedPass = {{P::Ambient, V::Whole}, {P::BothFaces, V::Sides}};
    const ShadowTechnique depthPassTwoPass{ShadowCounting::DepthPass, StencilPasses::TwoPass, VolumeExtrusion::Processor};
    const ShadowTechnique depthFailTwoSidedGpu{ShadowCounting::DepthFail, StencilPasses::TwoSided,
                                              VolumeExtrusion::VertexProgram};
    const ShadowTechnique depthPassTwoSidedGpu{ShadowCounting::DepthPass, StencilPasses::TwoSided,
                                              VolumeExtrusion::VertexProgram};
    const Choice choices[] = {
        {"depth-fail two-pass cpu, programs", {}, TRUE, FALSE, with(depthFail, false)},
        {"depth-pass two-pass cpu, fixed function, volumes shown", depthPassTwoPass, FALSE, TRUE, with(depthPass, true)},
        {"depth-fail two-sided gpu, programs, volumes shown", depthFailTwoSidedGpu, TRUE, TRUE, with(twoSidedFail, true)},
        {"depth-pass two-sided gpu, fixed function", depthPassTwoSidedGpu, FALSE, FALSE, with(twoSidedPass, false)},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.name);
        scene->shadows.technique = choice.technique;
        scene->perPixelLighting = choice.perPixelLighting;
        scene->showShadowVolume = choice.showShadowVolume;
        scene->lightMoving = TRUE;
        frame();
        frame();
        press(VK_F8);
        ASSERT_TRUE(scene->framePasses.held());
        const int count = scene->framePasses.passCount();
        ASSERT_EQ(count, static_cast<int>(choice.passes.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(scene->framePasses.passAt(i), choice.passes[i].first) << i;
            EXPECT_EQ(scene->framePasses.partAt(i), choice.passes[i].second) << i;
        }

        // The whole held frame's draws, told apart by their states: the passes come in the
        // listed order, and cut[k] is the first draw after pass k.
        const bool caps = choice.technique.counting == ShadowCounting::DepthFail;
        std::vector<long> cut(static_cast<size_t>(count) + 1, -1);
        int at = 0;
        for (size_t d = 0; d < gate->drawLog.size(); ++d) {
            const PassStep step = classify(*gate, gate->drawLog[d], caps);
            while (at < count && choice.passes[static_cast<size_t>(at)] != step) {
                cut[static_cast<size_t>(++at)] = static_cast<long>(d);
            }
            ASSERT_LT(at, count) << "draw " << d << " out of order";
        }
        ASSERT_EQ(at, count - 1) << "passes without draws";

        // Step k held against the whole held frame with its draws cut after pass k.
        std::vector<std::vector<DWORD>> pictures;
        std::vector<std::vector<BYTE>> stencilCounts;
        for (int k = 1; k < count; ++k) {
            press(VK_F8);
            ASSERT_EQ(scene->framePasses.shown(), k);
            pictures.push_back(gate->colors);
            stencilCounts.push_back(gate->stencils);
        }
        press(VK_F8);
        ASSERT_EQ(scene->framePasses.shown(), count);
        for (int k = 1; k < count; ++k) {
            gate->drawLimit = cut[static_cast<size_t>(k)];
            frame();
            EXPECT_EQ(differences(gate->colors, pictures[k - 1]), 0) << "step " << k;
            EXPECT_TRUE(gate->stencils == stencilCounts[k - 1]) << "step " << k;
        }
        gate->drawLimit = -1;

        // Every stencil pass over the sides changes the counts, the lit pass the picture.
        for (int k = 2; k < count; ++k) {
            const FramePass pass = choice.passes[k - 1].first;
            if (pass == P::FrontFaces || pass == P::BackFaces || pass == P::BothFaces) {
                EXPECT_FALSE(stencilCounts[k - 1] == stencilCounts[k - 2]) << "step " << k;
            }
            if (pass == P::Lit) {
                EXPECT_GT(differences(pictures[k - 1], pictures[k - 2]), 1000) << "step " << k;
            }
        }
        // The caption names the states of the pass: the stencil passes write no colour.
        for (int k = 1; k <= count; ++k) {
            const FramePass pass = choice.passes[k - 1].first;
            const PassStates& states = scene->framePasses.statesAt(k - 1);
            const bool counting = pass == P::FrontFaces || pass == P::BackFaces || pass == P::BothFaces;
            EXPECT_EQ(states.colourWrites & 0xF, counting ? 0u : 0xFu) << k;
            EXPECT_EQ(states.twoSided, DWORD(pass == P::BothFaces)) << k;
            EXPECT_EQ(states.clockwise.function, DWORD(pass == P::Lit ? D3DCMP_EQUAL : D3DCMP_ALWAYS)) << k;
        }
        // Every caption of the frame fits the screen's width, in both languages.
        for (int k = 1; k <= count; ++k) {
            for (bool english : {true, false}) {
                Caption caption;
                formatCaption(k, count, choice.passes[k - 1].first, choice.passes[k - 1].second,
                              scene->framePasses.statesAt(k - 1), english, caption);
                for (int i = 0; i < caption.count; ++i) {
                    EXPECT_LE(std::strlen(caption.lines[i]), captionColumns) << caption.lines[i];
                }
            }
        }
        press(VK_RETURN);
        ASSERT_FALSE(scene->framePasses.held());
    }
}

TEST_F(HeldFrame, StepsBackAndForthGiveTheSamePicturesAndLettingGoResumes)
{
    if (IsSkipped()) {
        return;
    }
    frame();
    frame();
    press(VK_F8);
    const Vec3 heldLight = scene->lightPosition;
    const Vec3 heldEye = scene->camera.position;
    const std::vector<DWORD> whole = gate->colors;
    // The held frame goes on being drawn, the same each time, the light and the camera still,
    // even with the menu hidden and a movement key held.
    scene->menuShown = FALSE;
    KeyState['W'] = 1;
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    KeyState['W'] = 0;
    scene->menuShown = TRUE;
    frame();
    EXPECT_EQ(scene->lightPosition.x, heldLight.x);
    EXPECT_EQ(scene->lightPosition.z, heldLight.z);
    EXPECT_EQ(length(scene->camera.position - heldEye), 0.0f);
    EXPECT_EQ(differences(gate->colors, whole), 0);

    std::vector<std::vector<DWORD>> forth;
    const int count = scene->framePasses.passCount();
    for (int k = 1; k <= count; ++k) {
        press(VK_F8);
        forth.push_back(gate->colors);
    }
    // Back from the whole frame to the first step: each the same picture, caption and all.
    for (int k = count - 1; k >= 1; --k) {
        press(VK_F9);
        ASSERT_EQ(scene->framePasses.shown(), k);
        EXPECT_EQ(gate->colors, forth[k - 1]) << "step " << k;
    }
    // The frames before the lit pass are darker than the whole frame.
    EXPECT_GT(differences(forth[0], whole), 1000);

    // Let go: the light goes on from where it stood, by one frame's turn. A frame's motion is
    // scaled by the frame time measured at the end of the frame before it, so the bound takes the
    // larger of that one and the one measured after.
    const float timeBefore = scene->frameTime;
    press(VK_RETURN);
    EXPECT_FALSE(scene->framePasses.held());
    const float heldAngle = std::atan2(heldLight.x, heldLight.z);
    const float angle = std::atan2(scene->lightPosition.x, scene->lightPosition.z);
    const float degrees = std::abs(angle - heldAngle) * 57.29578f;
    EXPECT_GT(degrees, 0.0f);
    EXPECT_LE(degrees, std::max(timeBefore, scene->frameTime) * 30.0f * 2 + 0.5f);
}

TEST_F(HeldFrame, ThePageReadsTheControlsAndShowsTheVolumesThroughTheMenuItem)
{
    if (IsSkipped()) {
        return;
    }
    frame();
    char text[320];
    describeControls(*scene, text, sizeof text);
    EXPECT_STREQ(text, "menu=1 volumes=0 counting=depth-fail used=depth-fail stencil=two-pass extrusion=cpu view=normal "
                       "eye=0 held=0 pass=0 passes=6 name=");
    press(VK_F8);
    press(VK_F8);
    press(VK_F8);
    describeControls(*scene, text, sizeof text);
    EXPECT_NE(std::string(text).find("held=1 pass=2 passes=6 name=stencil pass: front faces of the shadow volumes"),
              std::string::npos)
        << text;
    // The menu is shown, where a V would become its line's key: the item itself is worked.
    ASSERT_TRUE(toggleShownVolumes(*scene));
    EXPECT_EQ(scene->showShadowVolume, TRUE);
    frame();
    describeControls(*scene, text, sizeof text);
    EXPECT_NE(std::string(text).find("volumes=1"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("passes=8"), std::string::npos) << text;
    ASSERT_TRUE(toggleShownVolumes(*scene));
    EXPECT_EQ(scene->showShadowVolume, FALSE);
}

}  // namespace
