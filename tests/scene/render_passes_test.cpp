// The order and the device states of the 3D passes, on the recording device with the real data:
// the draw calls are grouped by the states in force when they were made.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/color.h"
#include "math/matrix.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The states that tell the passes apart.
struct PassState {
    // All seventeen members are DWORDs filled by position, here and in the helpers that build
    // expected states. Two swapped values would still compile, so a member added or moved must
    // change in the same place in drawGroups, ambientPass, stencilPass, litPass, markerPass and
    // redFaces.
    DWORD cull, colorWrite, zWrite, zFunc, zBias, stencilEnable, stencilFunc, stencilRef, stencilZFail, lighting,
        ambient, blend, specular, fill, vertexShader, pixelShader, stage2;
    // Compares all members, so a difference in any one of them starts a new group in drawGroups.
    bool operator==(const PassState&) const = default;
};

// A run of consecutive draws. A state that comes back after another one makes a second group,
// which is how the order of the passes stays visible.
struct DrawGroup {
    PassState state;
    int draws;
};

// expectGroups compares these texts instead of the structs, so a failure prints both sets of
// states. A member left out here would no longer be checked.
std::string describe(const PassState& s)
{
    // Seventeen numbers of at most ten digits plus about 83 characters of labels and spaces stay
    // under 300. Truncation would silently drop the last members from the comparison.
    char text[300];
    std::snprintf(text, sizeof text,
                  "cull %u cw %x zw %u zf %u zb %u st %u sf %u sr %u szf %u lit %u amb %08x blend %u specular %u "
                  "fill %u vs %x ps %x t2 %u",
                  s.cull, s.colorWrite, s.zWrite, s.zFunc, s.zBias, s.stencilEnable, s.stencilFunc, s.stencilRef,
                  s.stencilZFail, s.lighting, s.ambient, s.blend, s.specular, s.fill, s.vertexShader, s.pixelShader,
                  s.stage2);
    return text;
}

// Replays the recorded calls from the states the device had before them; consecutive draws made
// under the same states form one group.
std::vector<DrawGroup> drawGroups(const test::RecordingDevice& recorder, std::map<DWORD, DWORD> states,
                                  DWORD vertexShader, DWORD pixelShader, DWORD stage2)
{
    // A state missing from the map has not been set yet, so the caller passes the value a new
    // Direct3D 8 device starts with.
    auto get = [&](D3DRENDERSTATETYPE s, DWORD otherwise) {
        auto found = states.find(s);
        return found != states.end() ? found->second : otherwise;
    };
    std::vector<DrawGroup> groups;
    for (const test::Call& call : recorder.calls) {
        if (call.name == "SetRenderState") {
            // Writes to the by-value copy of the map; the recorder's own states stay as the frame
            // left them.
            states[call.args[0]] = call.args[1];
        } else if (call.name == "SetVertexShader") {
            vertexShader = call.args[0];
        } else if (call.name == "SetPixelShader") {
            // A handle of 0 means that no pixel program is bound, which is what the expected
            // groups of the passes without one hold.
            pixelShader = call.args[0];
        } else if (call.name == "SetTexture" && call.args[0] == 2) {
            stage2 = call.args[1];
        } else if (call.name == "DrawPrimitive") {
            // The states are sampled at the draw itself, so a state set and set back between two
            // draws leaves no trace.
            PassState s{get(D3DRS_CULLMODE, D3DCULL_CCW),      get(D3DRS_COLORWRITEENABLE, 0xF),
                        get(D3DRS_ZWRITEENABLE, TRUE),         get(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
                        get(D3DRS_ZBIAS, 0),                   get(D3DRS_STENCILENABLE, FALSE),
                        get(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), get(D3DRS_STENCILREF, 0),
                        get(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP), get(D3DRS_LIGHTING, TRUE),
                        get(D3DRS_AMBIENT, 0),                 get(D3DRS_ALPHABLENDENABLE, FALSE),
                        get(D3DRS_SPECULARENABLE, FALSE),      get(D3DRS_FILLMODE, D3DFILL_SOLID),
                        vertexShader,                          pixelShader,
                        stage2};
            // Only the last group is looked at: draws under states X, X, Y, X give three groups
            // with 2, 1 and 1 draws.
            if (!groups.empty() && groups.back().state == s) {
                ++groups.back().draws;
            } else {
                groups.push_back({s, 1});
            }
        }
    }
    return groups;
}

// The recorder is declared before the scene, so it is constructed first and destroyed last, and
// the scene never outlives it. Tests call start() to initialise the scene, set their options, then
// measure a frame with runPasses().
class RenderPasses : public ::testing::Test {
protected:
    // Settings, language and keys are globals shared by the whole test program, so they are put
    // back before each test. The scene object already exists here, but its init() runs later, in
    // start().
    void SetUp() override
    {
        setenv("KALVEX_NO_DIALOGS", "1", 1);
        startupSettings = StartupSettings{};
        englishLanguage = true;
        for (BYTE& key : KeyState) {
            key = 0;
        }
    }

    // Starts a scene on a device with or without pixel shader 1.1, the light held still.
    void start(bool pixelShaders)
    {
        // The capabilities have to be in place, in the recorder and in the global copy, before
        // init() runs.
        recorder->caps.PixelShaderVersion = pixelShaders ? D3DPS_VERSION(1, 1) : 0;
        deviceCaps = recorder->caps;
        ASSERT_TRUE(scene.init());
        scene.lightMoving = FALSE;
        // Every measured frame is a later one: it starts from the states a frame leaves.
        scene.renderPasses();
    }

    std::vector<DrawGroup> runPasses()
    {
        // The snapshot comes before the frame: the recorder's states change while the passes run,
        // and the replay needs the values from before the first recorded call.
        std::map<DWORD, DWORD> before(recorder->renderStates.begin(), recorder->renderStates.end());
        DWORD vs = recorder->vertexShader;
        DWORD ps = recorder->pixelShader;
        // Stage 2 is taken as empty at the start because a finished frame leaves it so; the
        // program variant's test checks that for stages 0 to 3.
        DWORD t2 = 0;
        // Without this the calls of init() and of earlier frames would be replayed as part of the
        // measured one.
        recorder->clearCalls();
        scene.renderPasses();
        return drawGroups(*recorder, before, vs, ps, t2);
    }

    // The recorder's id for the cube map, comparable with what a recorded SetTexture carries. It
    // needs the texture to exist, so call it after start().
    DWORD cubeId() { return static_cast<DWORD>(recorder->texture(scene.normalizationCubeMap.cubeTexture)->id); }

    test::ScopedRecordingDevice recorder;
    Scene scene;
};

constexpr DWORD modelFormat = 0x140312;
constexpr DWORD volumeFormat = D3DFVF_XYZ;

// The groups every variant shares before its lit pass, and the marker after it.
PassState ambientPass(DWORD cull, DWORD ambient)
{
    // This pass lays down depth with LESS and Z writes on. The stencil function and reference are
    // compared although stencil is off: ALWAYS and 128 are what the preceding frame leaves behind.
    return {cull, 0xffffffff, TRUE, D3DCMP_LESS, 0, FALSE, D3DCMP_ALWAYS, 128, D3DSTENCILOP_KEEP, TRUE, ambient, FALSE,
            FALSE, D3DFILL_SOLID, modelFormat, 0, 0};
}
PassState stencilPass(DWORD cull, DWORD zFail, DWORD ambient)
{
    // Colour and Z writes are off, so a volume changes nothing but the stencil, and it counts
    // where the depth test fails. One cull mode decrements and the other increments, so a pixel
    // outside the volumes comes back to its starting count.
    return {cull, 0, FALSE, D3DCMP_LESS, 0, TRUE, D3DCMP_ALWAYS, 0, zFail, FALSE, ambient, FALSE, FALSE,
            D3DFILL_SOLID, volumeFormat, 0, 0};
}
PassState litPass(DWORD cull, DWORD lighting, DWORD ambient, DWORD blend, DWORD specular, DWORD vs, DWORD ps,
                  DWORD stage2)
{
    // EQUAL against 128 lets light through only where the count is back at its clear value; a
    // pixel left at 129 keeps its ambient colour. The surfaces were already drawn by the ambient
    // pass, hence LESSEQUAL, a Z bias of 2 and no Z writes.
    return {cull, 0xffffffff, FALSE, D3DCMP_LESSEQUAL, 2, TRUE, D3DCMP_EQUAL, 128, D3DSTENCILOP_KEEP, lighting,
            ambient, blend, specular, D3DFILL_SOLID, vs, ps, stage2};
}
PassState markerPass(DWORD cull, DWORD fill, DWORD stage2)
{
    // Stencil is off again and Z writes are on, so the marker is drawn whether or not it stands in
    // shadow, and hides behind nearer surfaces.
    return {cull, 0xffffffff, TRUE, D3DCMP_LESS, 0, FALSE, D3DCMP_ALWAYS, 128, D3DSTENCILOP_KEEP, TRUE,
            0xffffffff, FALSE, FALSE, fill, 0x12, 0, stage2};
}

void expectGroups(const std::vector<DrawGroup>& groups, const std::vector<PassState>& expected,
                  const char* variant)
{
    // Fatal, because the loop below indexes both lists by the same number and back() needs at
    // least one group.
    ASSERT_EQ(groups.size(), expected.size()) << variant;
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(describe(groups[i].state), describe(expected[i])) << variant << ", pass group " << i;
    }
    // The marker is the last entry of each expected list. It is the one group whose draw count is
    // checked here.
    EXPECT_EQ(groups.back().draws, 10) << "the marker's ten bands";
}

TEST_F(RenderPasses, ProgramVariantWithAndWithoutAttenuation)
{
    start(true);
    const DWORD ambient = packColor(scene.ambientColor);
    // Both settings run on the same scene, so the second frame also shows that nothing from the
    // first variant's programs lingers.
    for (BOOL attenuation : {TRUE, FALSE}) {
        scene.attenuation = attenuation;
        std::vector<DrawGroup> groups = runPasses();
        const DWORD vs = attenuation ? scene.attenuationVS.handle : scene.cubeNormalizerVS.handle;
        // The room and the box differ here in the pixel program alone. That difference keeps their
        // draws in two groups; with equal states they would merge and the group count would fail.
        const DWORD roomPS = attenuation ? scene.attenuatedDiffusePS.handle : scene.ambientDiffusePS.handle;
        const DWORD boxPS = attenuation ? scene.attenuatedSpecularPS.handle : scene.ambientDiffuseSpecularPS.handle;
        expectGroups(groups,
                     {ambientPass(D3DCULL_CW, ambient), stencilPass(D3DCULL_CW, D3DSTENCILOP_DECR, ambient),
                      stencilPass(D3DCULL_CCW, D3DSTENCILOP_INCR, ambient),
                      litPass(D3DCULL_CW, FALSE, ambient, FALSE, FALSE, vs, roomPS, cubeId()),
                      litPass(D3DCULL_CW, FALSE, ambient, FALSE, FALSE, vs, boxPS, cubeId()),
                      markerPass(D3DCULL_CW, D3DFILL_SOLID, 0)},
                     attenuation ? "A with attenuation" : "A without attenuation");
        // The box's program without attenuation also finds the cube map on stage 3.
        if (!attenuation) {
            EXPECT_EQ(recorder->textures[3], nullptr);  // cleared after the pass
        }
        EXPECT_EQ(recorder->pixelShader, 0u);
        for (int stage = 0; stage < 4; ++stage) {
            EXPECT_EQ(recorder->textures[stage], nullptr) << stage;
        }
    }
}

TEST_F(RenderPasses, Dot3VariantAddsDiffuseLightAndIgnoresAttenuation)
{
    start(false);
    scene.perPixelLighting = TRUE;
    const DWORD ambient = packColor(scene.ambientColor);
    std::vector<std::vector<DrawGroup>> runs;
    for (BOOL attenuation : {TRUE, FALSE}) {
        scene.attenuation = attenuation;
        runs.push_back(runPasses());
        // One expected list serves both settings, since attenuation must make no difference in
        // this variant.
        expectGroups(runs.back(),
                     {ambientPass(D3DCULL_CW, ambient), stencilPass(D3DCULL_CW, D3DSTENCILOP_DECR, ambient),
                      stencilPass(D3DCULL_CCW, D3DSTENCILOP_INCR, ambient),
                      litPass(D3DCULL_CW, FALSE, ambient, TRUE, FALSE, scene.room.diffuseProgram.handle, 0, 0),
                      litPass(D3DCULL_CW, FALSE, ambient, TRUE, FALSE, scene.box.diffuseProgram.handle, 0, 0),
                      markerPass(D3DCULL_CW, D3DFILL_SOLID, 0)},
                     "B");
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        // expectGroups checks the draws of the marker only, so the counts of the other groups are
        // compared between the two runs.
        EXPECT_EQ(runs[0][i].draws, runs[1][i].draws);
    }
    // PassState records that blending is on but not its factors. ONE and ONE add the diffuse light
    // to the ambient colour already in the target.
    EXPECT_EQ(recorder->renderStates.at(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(recorder->renderStates.at(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
}

TEST_F(RenderPasses, FixedFunctionVariantLightsTheRoomPlainAndTheBoxWithHighlights)
{
    start(true);
    // The device does report pixel shaders here; the option alone selects the fixed-function path.
    scene.perPixelLighting = FALSE;
    // Different values in different channels, red for diffuse and blue for specular, would show
    // the two colours being swapped.
    scene.diffuseColor[0] = 0.5f;
    scene.specularColor[2] = 0.25f;
    for (BOOL attenuation : {TRUE, FALSE}) {
        scene.attenuation = attenuation;
        std::vector<DrawGroup> groups = runPasses();
        const DWORD ambient = packColor(scene.ambientColor);
        expectGroups(groups,
                     {ambientPass(D3DCULL_CW, ambient), stencilPass(D3DCULL_CW, D3DSTENCILOP_DECR, ambient),
                      stencilPass(D3DCULL_CCW, D3DSTENCILOP_INCR, ambient),
                      litPass(D3DCULL_CW, TRUE, ambient, FALSE, FALSE, modelFormat, 0, 0),
                      litPass(D3DCULL_CW, TRUE, ambient, FALSE, TRUE, modelFormat, 0, 0),
                      markerPass(D3DCULL_CW, D3DFILL_SOLID, 0)},
                     "C");
        const D3DLIGHT8& light = recorder->lights.at(0);
        EXPECT_EQ(light.Attenuation2, attenuation ? 0.1f : 0.0f);
        EXPECT_EQ(light.Attenuation0, 1.0f);
        EXPECT_EQ(light.Diffuse.r, 0.5f);
        EXPECT_EQ(light.Specular.b, 0.25f);
        EXPECT_EQ(light.Diffuse.a, 1.0f);
        // The light is switched off after use, so the next frame's ambient pass is lit by the
        // ambient term alone.
        EXPECT_EQ(recorder->lightEnabled.at(0), FALSE);
        // The material keeps power 16 but loses its specular colour for the next frame's room.
        EXPECT_EQ(recorder->material.Power, 16.0f);
        EXPECT_EQ(recorder->material.Specular.r, 0.0f);
        EXPECT_EQ(recorder->material.Specular.a, 1.0f);

        // The light is placed in the camera space that the world transform holds.
        D3DMATRIX world{};
        // The frame ends with the marker's matrix in the world transform, so the camera's has to
        // be put back before it is read.
        scene.camera.applyViewMatrix();
        device->GetTransform(D3DTS_WORLD, &world);
        float in[4] = {scene.lightPosition.x, scene.lightPosition.y, scene.lightPosition.z, 1};
        float out[4];
        transformPoint(world, in, out);
        EXPECT_NEAR(light.Position.x, out[0], 1e-5f);
        EXPECT_NEAR(light.Position.y, out[1], 1e-5f);
        EXPECT_NEAR(light.Position.z, out[2], 1e-5f);
    }
}

TEST_F(RenderPasses, OptionsChangeCullingFillAndShowTheVolumes)
{
    start(true);
    // Culling off affects the room, the box and the marker. The stencil passes must still cull CW
    // and then CCW, because each side of a volume counts in its own direction.
    scene.cullFace = FALSE;
    scene.wireFrame = TRUE;
    scene.showShadowVolume = TRUE;
    scene.perPixelLighting = FALSE;
    // The frame sets the fill mode before the passes; the passes keep it until the marker.
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    std::vector<DrawGroup> groups = runPasses();
    const DWORD ambient = packColor(scene.ambientColor);
    // Takes the state by value and returns the changed copy, so the shared helpers stay usable for
    // solid fill.
    auto wire = [](PassState s) {
        s.fill = D3DFILL_WIREFRAME;
        return s;
    };
    // The visible volumes come after the lit passes, blended and without Z writes. 0xff190000 adds
    // 0x19 = 25 to red, and the cyan faces add 25 to green and blue.
    PassState redFaces{D3DCULL_CW, 0xffffffff, FALSE, D3DCMP_LESSEQUAL, 0, FALSE, D3DCMP_ALWAYS, 128,
                       D3DSTENCILOP_KEEP, TRUE, 0xff190000, TRUE, FALSE, D3DFILL_WIREFRAME, volumeFormat, 0, 0};
    PassState cyanFaces = redFaces;
    cyanFaces.cull = D3DCULL_CCW;
    cyanFaces.ambient = 0xff001919;
    expectGroups(groups,
                 {wire(ambientPass(D3DCULL_NONE, ambient)), wire(stencilPass(D3DCULL_CW, D3DSTENCILOP_DECR, ambient)),
                  wire(stencilPass(D3DCULL_CCW, D3DSTENCILOP_INCR, ambient)),
                  wire(litPass(D3DCULL_NONE, TRUE, ambient, FALSE, FALSE, modelFormat, 0, 0)),
                  wire(litPass(D3DCULL_NONE, TRUE, ambient, FALSE, TRUE, modelFormat, 0, 0)), redFaces, cyanFaces,
                  markerPass(D3DCULL_NONE, D3DFILL_WIREFRAME, 0)},
                 "options");
}

TEST_F(RenderPasses, LeavesTheStatesTheRestOfTheFrameExpects)
{
    start(true);
    runPasses();
    // These values are written out rather than taken from the helpers. An ambient of 0xff4c4c4c is
    // 76 in each colour channel and shows that the marker's white does not stay behind.
    const std::map<D3DRENDERSTATETYPE, DWORD> expected = {
        {D3DRS_STENCILENABLE, FALSE}, {D3DRS_ZFUNC, D3DCMP_LESS},     {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xffffffff}, {D3DRS_LIGHTING, FALSE}, {D3DRS_AMBIENT, 0xff4c4c4c},
        {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_ZBIAS, 0},                {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    };
    for (const auto& [state, value] : expected) {
        EXPECT_EQ(recorder->renderStates.at(state), value) << state;
    }
    EXPECT_EQ(recorder->pixelShader, 0u);
    // The world keeps the marker's matrix: the camera's with the light as its origin.
    D3DMATRIX world = recorder->transforms.at(D3DTS_WORLD);
    // This overwrites the world transform, which is why the marker's matrix was copied first.
    scene.camera.applyViewMatrix();
    D3DMATRIX cameraMatrix = recorder->transforms.at(D3DTS_WORLD);
    float in[4] = {scene.lightPosition.x, scene.lightPosition.y, scene.lightPosition.z, 1};
    float out[4];
    transformPoint(cameraMatrix, in, out);
    for (int i = 0; i < 4; ++i) {
        // Vectors are rows here, so row 3 holds the translation: it must equal the light's
        // position in camera space, while row 0 stays the camera's.
        EXPECT_NEAR(world.m[3][i], out[i], 1e-5f);
        EXPECT_EQ(world.m[0][i], cameraMatrix.m[0][i]);
    }
}

TEST_F(RenderPasses, ProgramConstantsCarryTheMatrixLightEyeAndColours)
{
    start(true);
    scene.lightPosition = Vec3{1, 2, 3};
    runPasses();
    D3DMATRIX world = recorder->transforms.at(D3DTS_WORLD);
    scene.camera.applyViewMatrix();
    world = recorder->transforms.at(D3DTS_WORLD);
    // Model to clip space in one matrix: the world transform already contains the camera, so no
    // separate view matrix enters.
    D3DMATRIX modelToClip = matrixMultiply(world, recorder->transforms.at(D3DTS_PROJECTION));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The constants hold the transposed matrix, one column per register, so a program gets
            // each clip coordinate from one dot product. Register 0, component 3 is m[3][0], the x
            // translation.
            EXPECT_NEAR(recorder->vertexConstants[r][c], modelToClip.m[c][r], 1e-5f) << r << c;
        }
    }
    // Registers c4 to c7: the light, a constant, the eye, and the same 0.1 that the fixed-function
    // test finds in Attenuation2.
    const float expected[4][4] = {{1, 2, 3, 1},
                                  {0.5f, 0.5f, 0.5f, 0},
                                  {scene.camera.position.x, scene.camera.position.y, scene.camera.position.z, 1},
                                  {0.1f, 0, 0, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(recorder->vertexConstants[4 + r][c], expected[r][c], 1e-4f) << "c" << 4 + r;
        }
    }
    for (int c = 0; c < 4; ++c) {
        // Compared exactly, since the colours are passed on unchanged, unlike the computed matrix
        // above.
        EXPECT_EQ(recorder->pixelConstants[0][c], scene.ambientColor[c]);
        EXPECT_EQ(recorder->pixelConstants[1][c], scene.diffuseColor[c]);
        EXPECT_EQ(recorder->pixelConstants[2][c], scene.specularColor[c]);
    }
}

TEST_F(RenderPasses, TheLightCirclesThirtyDegreesPerSecondOrFollowsTheEye)
{
    start(true);
    scene.lightMoving = TRUE;
    scene.frameTime = 1.0f;  // one second: 30 degrees
    runPasses();
    // 0.017453292 is pi / 180, so a is about 0.5236. The light is then expected near x = 3.5 * 0.5
    // = 1.75 and z = 3.5 * 0.866 = 3.03, on a circle of radius 3.5 at height 2.5.
    const float a = 30.0f * 0.017453292f;
    EXPECT_NEAR(scene.lightPosition.x, 3.5f * std::sin(a), 1e-5f);
    EXPECT_NEAR(scene.lightPosition.y, 2.5f, 1e-6f);
    EXPECT_NEAR(scene.lightPosition.z, 3.5f * std::cos(a), 1e-5f);
    // The box must have received the moved position within the same frame, or its shadow would
    // trail the light.
    EXPECT_TRUE(scene.box.lastLightPosition == scene.lightPosition);

    // Following the eye, then turning by the frame's angle.
    scene.setLightPosition = TRUE;
    // With no time passed the turn is zero, so the light must equal the eye exactly, without a
    // tolerance.
    scene.frameTime = 0;
    runPasses();
    EXPECT_TRUE(scene.lightPosition == scene.camera.position);
}

}  // namespace
