/*
 * Checks which Direct3D calls a Model issues when it draws, and the counters and view test that go
 * with them. Models here are not loaded from files: DrawModel fills the arrays by hand, with real
 * buffers and textures from a recording device, and the tests compare the recorded calls with the
 * expected text. Each call appears by name and arguments, with textures and buffers as ids, so
 * order and values are both checked. The log is cleared after setup, so only drawing shows up in
 * it. The frame counters are globals that keep adding up and must be reset before a test reads
 * them.
 */
#include "model/model.h"

#include "math/matrix.h"
#include "model/frustum.h"
#include "model/statistics.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

namespace {

// Every counted draw adds to these globals, including draws from earlier tests in the same
// process.
void resetStatistics()
{
    frameDrawCalls = 0;
    frameVertices = 0;
    frameTriangles = 0;
}

// Keeps the start vertex and the primitive count of each draw; the primitive type, argument 0, is
// left out.
std::vector<std::string> drawLines(const test::RecordingDevice& recorder)
{
    std::vector<std::string> lines;
    for (const test::Call& c : recorder.callsNamed("DrawPrimitive")) {
        lines.push_back(std::to_string(c.args[1]) + " " + std::to_string(c.args[2]));
    }
    return lines;
}

TEST(FrameStatistics, CountedDrawAddsByPrimitiveType)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT count;
        int vertices;
    };
    // For n primitives, lists use 3n, 2n or n vertices, a line strip n + 1 and a triangle strip or
    // fan n + 2: four strip triangles share their edges and need 6. An unknown type adds no
    // vertices, but the call is still counted and passed on to the device.
    const Case cases[] = {{D3DPT_TRIANGLELIST, 5, 15}, {D3DPT_POINTLIST, 4, 4},  {D3DPT_LINELIST, 4, 8},
                          {D3DPT_LINESTRIP, 4, 5},     {D3DPT_TRIANGLESTRIP, 4, 6}, {D3DPT_TRIANGLEFAN, 4, 6},
                          {static_cast<D3DPRIMITIVETYPE>(0), 4, 0}};
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        resetStatistics();
        drawTriangles(c.type, 9, c.count);
        EXPECT_EQ(frameDrawCalls, 1);
        EXPECT_EQ(frameVertices, c.vertices) << c.type;
        // The triangle counter takes the primitive count whatever the type, so four points also
        // add 4.
        EXPECT_EQ(frameTriangles, static_cast<int>(c.count));
        ASSERT_EQ(recorder->callLines(),
                  std::vector<std::string>{"DrawPrimitive " + std::to_string(c.type) + " 9 " + std::to_string(c.count)});
    }
}

TEST(FrameStatistics, ChunksOfAtMost21000Triangles)
{
    struct Case {
        UINT triangles;
        std::vector<std::string> calls;  // start vertex and count
    };
    // Each call after the first starts 21000 * 3 = 63000 vertices further on, since the start is
    // given in vertices and the count in triangles. At exactly 42000 there are two full calls and
    // no empty third one.
    const Case cases[] = {
        {1, {"0 1"}},
        {21000, {"0 21000"}},
        {21001, {"0 21000", "63000 1"}},
        {42000, {"0 21000", "63000 21000"}},
        {42001, {"0 21000", "63000 21000", "126000 1"}},
    };
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        resetStatistics();
        drawTriangleListChunked(c.triangles);
        EXPECT_EQ(drawLines(*recorder), c.calls) << c.triangles;
        EXPECT_EQ(frameTriangles, static_cast<int>(c.triangles));
        EXPECT_EQ(frameVertices, static_cast<int>(3 * c.triangles));
    }
}

TEST(Frustum, IdentityPlanesAndBoxes)
{
    Frustum frustum;
    frustum.fromMatrix(matrixIdentity());
    // The normals point into the view. A point p is in front of a plane when dot(normal, p) +
    // offset is positive; for plane 0 that is 1 - x > 0.
    const Vec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(frustum.normals[p], normals[p]) << p;
        EXPECT_EQ(frustum.offsets[p], 1.0f) << p;
    }
    struct Case {
        Vec3 min, max;
        bool inside;
    };
    // A box is out as soon as all its corners fail against one plane. With x from 2 to 3, plane 0
    // gives at best 1 - 2 = -1. With x = 1 it gives 0, which counts as outside. The large box has
    // no corner in the view, yet each plane has some corner in front of it, so it stays in.
    const Case cases[] = {
        {{2, 0, 0}, {3, 1, 1}, false},          // beyond plane 0
        {{0.5f, 0.5f, 0.5f}, {2, 2, 2}, true},  // straddles
        {{1, 0, 0}, {1, 1, 1}, false},          // every corner exactly on plane 0
        {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, true},
        {{-3, -3, -3}, {-2, 3, 3}, false},      // beyond plane 1
        {{-5, -5, -5}, {5, 5, 5}, true},        // encloses the view
        {{0, 0, -3}, {0, 0, -1.5f}, false},     // beyond plane 5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.containsBox(c.min, c.max), c.inside)
            << c.min.x << " " << c.min.y << " " << c.min.z << " .. " << c.max.x;
    }
}

// A model with hand-made buffers: one object per entry, each with a vertex buffer of the given
// triangle count (made by the recording device), a texture per texture file.
struct DrawModel {
    struct Part {
        int triangles;
        int materialIndex;
        bool textured;
        bool visible;
    };
    // Sets the visibility flags directly, as no view test has run. Texture files, diffuse textures
    // and normal maps grow together so that one index fits all three; height textures stay empty,
    // and a test that needs them adds its own.
    DrawModel(const std::vector<Part>& parts, int textures)
    {
        model.visible = 1;
        for (int t = 0; t < textures; ++t) {
            model.textureFiles.push_back(std::to_string(t) + ".bmp");
            for (std::vector<TextureHolder>* array : {&model.diffuseTextures, &model.normalMaps}) {
                array->emplace_back();
                recorder->CreateTexture(1, 1, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &array->back().texture);
            }
        }
        for (const Part& p : parts) {
            AseGeomObject o;
            o.visible = p.visible ? 1 : 0;
            o.boundsMin = {-1, -1, 1};
            o.boundsMax = {1, 1, 2};
            model.objects.push_back(std::move(o));
            ObjectBuffer entry;
            entry.triangleCount = p.triangles;
            entry.materialIndex = p.materialIndex;
            entry.textured = p.textured ? 1 : 0;
            // A triangle takes 168 bytes: three vertices of 56 bytes each.
            recorder->CreateVertexBuffer(p.triangles * 168, D3DUSAGE_WRITEONLY, modelVertexFormat, D3DPOOL_DEFAULT,
                                         &entry.vertexBuffer);
            model.objectBuffers.push_back(entry);
        }
        model.boundsMin = {-1, -1, 1};
        model.boundsMax = {1, 1, 2};
        // Creating the textures and buffers was recorded too; without this, tests that compare the
        // whole log would see those calls.
        recorder->clearCalls();
    }
    DWORD textureId(const std::vector<TextureHolder>& array, int t)
    {
        return static_cast<DWORD>(recorder->texture(array[t].texture)->id);
    }
    DWORD bufferId(size_t object) { return recorder->vertexBuffer(model.objectBuffers[object].vertexBuffer)->id; }

    // Declared before the model, so it exists when the constructor body creates resources and is
    // destroyed after the model that uses them.
    test::ScopedRecordingDevice recorder;
    Model model;
};

// Appends a material, so the order of the calls decides the material index. A texture index of -1
// means no texture, and the sub-material count is kept equal to the length of the list.
void addMaterial(Model& model, int textureIndex, std::vector<int> subTextures)
{
    AseMaterial m;
    m.textureIndex = textureIndex;
    m.subMaterialCount = static_cast<int>(subTextures.size());
    for (int t : subTextures) {
        AseMaterial sub;
        sub.textureIndex = t;
        m.subMaterials.push_back(sub);
    }
    model.materials.push_back(std::move(m));
}

TEST(ModelDraw, ObjectSelection)
{
    // Materials: 0 has texture 1; 1 has none but sub-materials with 0 and 1; 2 has none and no
    // sub-materials; 3 has none and a first sub-material without one.
    struct Case {
        const char* name;
        DrawModel::Part part;
        int texture;  // the diffuse texture bound, -1 = not drawn
    };
    // A Part lists triangles, material index, textured and visible. Material 1 has no texture of
    // its own, so its first sub-material supplies texture 0. Material 3 stays undrawn although its
    // second sub-material has texture 1: only the first one is consulted. Indices 4 and -1 lie
    // outside the four materials and must be caught before the lookup.
    const Case cases[] = {
        {"own texture", {3, 0, true, true}, 1},
        {"first sub-material", {3, 1, true, true}, 0},
        {"no texture anywhere", {3, 2, true, true}, -1},
        {"sub-material without texture", {3, 3, true, true}, -1},
        {"material index beyond the list", {3, 4, true, true}, -1},
        {"negative material index", {3, -1, true, true}, -1},
        {"no texture coordinates", {3, 0, false, true}, -1},
        {"object out of view", {3, 0, true, false}, -1},
    };
    for (const Case& c : cases) {
        DrawModel d({c.part}, 2);
        addMaterial(d.model, 1, {});
        addMaterial(d.model, -1, {0, 1});
        addMaterial(d.model, -1, {});
        addMaterial(d.model, -1, {-1, 1});
        d.model.drawFixed(TextureMode, modelVertexFormat);
        std::vector<test::Call> textures = d.recorder->callsNamed("SetTexture");
        if (c.texture < 0) {
            // When nothing is drawn, the log must be wholly empty: an object that is skipped, or a
            // pass without any drawable object, leaves no device state behind.
            EXPECT_TRUE(d.recorder->calls.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(textures.size(), 1u) << c.name;
        EXPECT_EQ(textures[0].args[1], d.textureId(d.model.diffuseTextures, c.texture)) << c.name;
    }
}

TEST(ModelDraw, FixedFunctionModesSetTheirStages)
{
    const std::string TSS = "SetTextureStageState ";
    for (int mode : {TextureMode, Dot3Mode}) {
        // One triangle more than a single call may hold, so the object takes two draws after one
        // setup: 21000 triangles from vertex 0 and 1 from vertex 63000, in all 3 * 21001 = 63003
        // vertices.
        DrawModel d({{21001, 0, true, true}}, 1);
        addMaterial(d.model, 0, {});
        resetStatistics();
        // The vertex format is the caller's choice and must reach SetVertexShader unchanged; an
        // arbitrary value shows that.
        d.model.drawFixed(mode, 0x1234);
        std::string diffuse = std::to_string(d.textureId(d.model.diffuseTextures, 0));
        std::string normal = std::to_string(d.textureId(d.model.normalMaps, 0));
        std::vector<std::string> expected;
        // Stage state lines read stage, state, value. In the plain texture mode the picture sits
        // on stage 0. In the DOT3 mode the normal map takes stage 0 and the picture moves to stage
        // 1.
        if (mode == TextureMode) {
            expected = {"SetTexture 0 " + diffuse, TSS + "0 1 4", TSS + "0 2 2", TSS + "0 3 1"};
        } else {
            expected = {"SetTexture 0 " + normal, TSS + "0 1 24", TSS + "0 2 2", TSS + "0 3 1",
                        "SetTexture 1 " + diffuse, TSS + "1 1 4", TSS + "1 2 2", TSS + "1 3 1", TSS + "1 4 1"};
        }
        // Common to both modes. The last two lines come after the draws and set state 1 of both
        // stages to 1, even in the mode that never set up stage 1, so neither mode leaves its
        // setup to the next drawing.
        std::vector<std::string> rest = {TSS + "0 4 1",
                                         "SetStreamSource 0 " + std::to_string(d.bufferId(0)) + " 56",
                                         "SetVertexShader " + std::to_string(0x1234),
                                         "DrawPrimitive 4 0 21000",
                                         "DrawPrimitive 4 63000 1",
                                         TSS + "0 1 1",
                                         TSS + "1 1 1"};
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(d.recorder->callLines(), expected) << mode;
        EXPECT_EQ(frameDrawCalls, 2);
        EXPECT_EQ(frameVertices, 63003);
    }
}

TEST(ModelDraw, PerPixelBindsColourNormalAndHeight)
{
    DrawModel d({{4, 0, true, true}}, 1);
    addMaterial(d.model, 0, {});
    std::string diffuse = std::to_string(d.textureId(d.model.diffuseTextures, 0));
    std::string normal = std::to_string(d.textureId(d.model.normalMaps, 0));
    std::string stream = "SetStreamSource 0 " + std::to_string(d.bufferId(0)) + " 56";
    d.model.drawPerPixel(false);
    // No SetVertexShader appears here, so the caller has to select the vertex format or program
    // before this pass.
    EXPECT_EQ(d.recorder->callLines(), (std::vector<std::string>{"SetTexture 0 " + diffuse, "SetTexture 1 " + normal,
                                                                  stream, "DrawPrimitive 4 0 4"}));
    // Asking for height textures on a model that has none draws nothing.
    d.recorder->clearCalls();
    d.model.drawPerPixel(true);
    EXPECT_TRUE(d.recorder->calls.empty());
    // Entry 0 goes with texture index 0, like the entries in the diffuse and normal arrays.
    d.model.heightTextures.emplace_back();
    d.recorder->CreateTexture(1, 1, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &d.model.heightTextures[0].texture);
    std::string height = std::to_string(d.textureId(d.model.heightTextures, 0));
    d.recorder->clearCalls();
    d.model.drawPerPixel(true);
    EXPECT_EQ(d.recorder->callLines(), (std::vector<std::string>{"SetTexture 0 " + diffuse, "SetTexture 1 " + normal,
                                                                  "SetTexture 2 " + height, stream, "DrawPrimitive 4 0 4"}));
}

TEST(ModelDraw, VisibilityDecidesPerModelThenPerObject)
{
    // A perspective-like matrix: clip w = view z, so boxes behind the eye (z < 0) are out.
    D3DMATRIX projection{};
    projection.m[0][0] = 1;
    projection.m[1][1] = 1;
    projection.m[2][2] = 1;
    projection.m[2][3] = 1;
    projection.m[3][2] = -0.1f;
    DrawModel d({{3, 0, true, true}, {3, 0, true, true}}, 1);
    addMaterial(d.model, 0, {});
    // Object 1 lies far to the right: with z at most 3, w is at most 3 while x is at least 50, so
    // w - x is negative for each corner. The model's box is widened to hold both objects and still
    // reaches into the view, so the decision falls to the objects.
    d.model.objects[1].boundsMin = {50, 0, 2};
    d.model.objects[1].boundsMax = {60, 1, 3};
    d.model.boundsMax = {60, 1, 3};
    d.model.updateVisibility(projection);
    EXPECT_EQ(d.model.visible, 1);
    EXPECT_EQ(d.model.objects[0].visible, 1u);
    EXPECT_EQ(d.model.objects[1].visible, 0u);
    d.model.drawFixed(TextureMode, modelVertexFormat);
    EXPECT_EQ(d.recorder->callsNamed("DrawPrimitive").size(), 1u);

    // The whole model behind the viewer: nothing is drawn whatever the object flags say, and the
    // flags keep their values.
    d.model.boundsMin = {-1, -1, -5};
    // With z from -5 to -2, w is negative throughout. For the plane z + w > 0 the best corner
    // gives (-2 - 0.1) + (-2) = -4.1, so the whole box is out.
    d.model.boundsMax = {1, 1, -2};
    d.model.updateVisibility(projection);
    EXPECT_EQ(d.model.visible, 0);
    EXPECT_EQ(d.model.objects[0].visible, 1u);
    d.recorder->clearCalls();
    d.model.drawFixed(TextureMode, modelVertexFormat);
    d.model.drawPerPixel(false);
    EXPECT_TRUE(d.recorder->calls.empty());
}

TEST(ModelDraw, ShadowVolumesUsePositionOnlyVertices)
{
    DrawModel d({}, 0);
    d.model.shadowVolumes.resize(3);
    d.model.shadowVolumes[0].triangleCount = 24;
    // The buffer has room for 74 triangles of 36 bytes, three positions of 12 bytes each, but only
    // 24 are in use. The draw must follow the triangle count and not the buffer size.
    d.recorder->CreateVertexBuffer(74 * 36, 0x208, D3DFVF_XYZ, D3DPOOL_DEFAULT, &d.model.shadowVolumes[0].vertexBuffer);
    d.model.shadowVolumes[1].triangleCount = 0;  // no faces: skipped
    d.recorder->CreateVertexBuffer(36, 0x208, D3DFVF_XYZ, D3DPOOL_DEFAULT, &d.model.shadowVolumes[1].vertexBuffer);
    d.model.shadowVolumes[2].triangleCount = 5;  // no buffer: skipped
    int id = d.recorder->vertexBuffer(d.model.shadowVolumes[0].vertexBuffer)->id;
    d.recorder->clearCalls();
    d.model.drawShadowVolumes();
    // The stride of 12 is one position of three floats. Only the first volume has both triangles
    // and a buffer, so the other two leave no calls at all.
    EXPECT_EQ(d.recorder->callLines(), (std::vector<std::string>{"SetStreamSource 0 " + std::to_string(id) + " 12",
                                                                  "SetVertexShader 2", "DrawPrimitive 4 0 24"}));
}

}  // namespace
