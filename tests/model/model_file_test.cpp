// Models from OBJ and glTF files: the real files' counts after loading, placement, normals split
// at creases, objects split at the 16-bit index limit, and damaged files refused with their
// message while the caller keeps its stock box.
#include "model/model.h"

#include "model_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/tiny_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The tests that read these models skip themselves when the folder does not exist, so the tests
// with generated files still run without it.
const fs::path realModels = fs::path(KALVEX_TESTDATA_DIR) / "models";

// Edge figures over every usable object's triangles once equal positions are joined.
struct MeshFigures {
    size_t positions = 0;  // distinct positions
    size_t triangles = 0;
    size_t open = 0;          // edges used by one triangle
    size_t nonManifold = 0;   // by three or more
    size_t sameDirection = 0; // by two that run it the same way
};

// Works in two passes: the first joins equal positions and notes for each edge which way its
// triangles run it, the second sorts the edges into the figures. On a closed, evenly wound surface
// each edge is run once in each direction, so the last three figures are 0.
MeshFigures figuresOf(const AseScene& scene)
{
    // One map serves all objects of the scene, so a surface split over several objects is joined
    // again along its seams. Positions join only when their floats compare equal; there is no
    // tolerance.
    std::map<std::tuple<float, float, float>, uint32_t> welded;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<bool>> edges;  // (low, high) -> runs low to high
    MeshFigures figures;
    for (const AseGeomObject& object : scene.objects) {
        std::vector<uint32_t> id(object.positions.size());
        for (size_t p = 0; p < object.positions.size(); ++p) {
            const Vec3 v = object.positions[p];
            // The map's size is read before the insertion, so a new position gets the next free
            // number: the third distinct one gets 2. For a known position emplace changes nothing
            // and hands back the number it already has.
            id[p] = welded.emplace(std::make_tuple(v.x, v.y, v.z), static_cast<uint32_t>(welded.size())).first->second;
        }
        for (const FaceIndices& face : object.faces) {
            ++figures.triangles;
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = id[face[k]];
                const uint32_t b = id[face[(k + 1) % 3]];
                // An edge whose ends were joined into one position has no length and is left out,
                // though its triangle was already counted.
                if (a != b) {
                    // The key is ordered, so both triangles at an edge reach the same entry and
                    // the flag keeps the direction. A run from 5 to 2 is stored under (2, 5) as
                    // false.
                    edges[{std::min(a, b), std::max(a, b)}].push_back(a < b);
                }
            }
        }
    }
    figures.positions = welded.size();
    for (const auto& [key, runs] : edges) {
        figures.open += runs.size() == 1;
        figures.nonManifold += runs.size() >= 3;
        // Two of its triangles run it the same way.
        const size_t forward = std::count(runs.begin(), runs.end(), true);
        // With three or more runs at least two must share a direction, so an edge counted as
        // non-manifold is always counted here too. Two runs count only when both are forward or
        // both backward.
        figures.sameDirection += forward >= 2 || runs.size() - forward >= 2;
    }
    return figures;
}

// The box is 6 wide, 2 high and 2 deep, stands on y = 0 and is centred on x = 0 and z = 0. The
// expected scales and coordinates further down are worked out from these numbers.
ModelPlacement stockPlacement()
{
    ModelPlacement placement;
    placement.boundsMin = Vec3{-3, 0, -1};
    placement.boundsMax = Vec3{3, 2, 1};
    return placement;
}

// The stderr lines of message boxes while `run` runs.
template <class Run>
std::string messagesOf(Run run)
{
    // GoogleTest allows one stderr capture at a time, so `run` must neither start its own nor
    // throw, which would leave this one open. The text does not reach the console, which is why
    // callers add it to their assertion messages.
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search resumes one character after the last hit, so overlapping hits count as well: "aa"
    // is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ModelFile, RealFilesLoadWithTheirCounts)
{
    if (!fs::exists(realModels)) {
        GTEST_SKIP() << "skipped: " << realModels << " is absent";
    }
    // -1: the figure is not known from the file's notes and is not checked.
    struct Case {
        const char* file;
        // Signed, so that -1 can mark an unknown figure; each is cast to size_t only after the
        // check that it is not negative.
        long positions, triangles, open, nonManifold, sameDirection;
    };
    // Three zeros at the end of a row describe a closed surface with even winding. The glTF box
    // has 24 vertices in its file, but joining equal positions leaves its 8 corners.
    const Case cases[] = {
        {"c3tm_cow.obj", 2903, 5804, 0, 0, 0},
        {"c3tm_fandisk.obj", -1, 12946, 0, 0, 0},
        {"c3tm_spot.obj", -1, 5856, 0, 0, 0},
        {"c3tm_teapot.obj", 3241, 6320, 160, -1, -1},
        {"c3tm_suzanne.obj", -1, -1, 42, 1, -1},
        {"c3tm_beetle.obj", -1, 2053, 296, 47, 47},
        {"c3tm_woody.obj", -1, 1267, 119, -1, -1},
        {"khronos_Box.gltf", 8, 12, 0, 0, 0},
    };
    const ModelPlacement placement = stockPlacement();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Declared before the model and so destroyed after it: the model's destructor still runs
        // while the recorder exists.
        test::ScopedRecordingDevice recorder;
        Model model;
        const std::string path = (realModels / c.file).string();
        std::string messages;
        bool loaded = false;
        // The helper returns the captured text, so the loader's own result leaves the lambda
        // through `loaded`.
        messages = messagesOf([&] { loaded = model.loadModelFile(path.c_str(), placement); });
        ASSERT_TRUE(loaded) << messages;
        // The beetle names a material library that is not there: that is no fault of the model.
        EXPECT_EQ(countOf(messages, "MessageBox:"), 0u) << messages;
        const MeshFigures figures = figuresOf(model);
        if (c.positions >= 0) {
            EXPECT_EQ(figures.positions, static_cast<size_t>(c.positions));
        }
        if (c.triangles >= 0) {
            EXPECT_EQ(figures.triangles, static_cast<size_t>(c.triangles));
        }
        if (c.open >= 0) {
            EXPECT_EQ(figures.open, static_cast<size_t>(c.open));
        }
        if (c.nonManifold >= 0) {
            EXPECT_EQ(figures.nonManifold, static_cast<size_t>(c.nonManifold));
        }
        if (c.sameDirection >= 0) {
            EXPECT_EQ(figures.sameDirection, static_cast<size_t>(c.sameDirection));
        }
        // Every object is drawable, casts, and stands inside the box's bounds on its floor.
        ASSERT_EQ(model.objectBuffers.size(), model.objects.size());
        // The loop indexes both arrays with the same number, so their sizes are compared first
        // with an ASSERT, which ends the test when they differ.
        for (size_t i = 0; i < model.objects.size(); ++i) {
            EXPECT_TRUE(model.objects[i].usable);
            // This holds for models without a picture too: the glTF box names no texture and is
            // still expected to be marked as textured.
            EXPECT_EQ(model.objectBuffers[i].textured, 1u);
            EXPECT_NE(model.objectBuffers[i].vertexBuffer, nullptr);
        }
        EXPECT_EQ(model.shadowVolumes.size(), model.objects.size());
        const float e = 1e-4f;
        // Only the floor must be met exactly, within rounding. On the other sides the model may
        // end short of the box, because its proportions are kept.
        EXPECT_NEAR(model.boundsMin.y, placement.boundsMin.y, e);
        EXPECT_GE(model.boundsMin.x, placement.boundsMin.x - e);
        EXPECT_GE(model.boundsMin.z, placement.boundsMin.z - e);
        EXPECT_LE(model.boundsMax.x, placement.boundsMax.x + e);
        EXPECT_LE(model.boundsMax.y, placement.boundsMax.y + e);
        EXPECT_LE(model.boundsMax.z, placement.boundsMax.z + e);
        // Proportions kept: one axis fills the box.
        const Vec3 size = model.boundsMax - model.boundsMin;
        const Vec3 room = placement.boundsMax - placement.boundsMin;
        // The largest share of the room must be 1. A model of 6 x 1.5 x 1.5 in the 6 x 2 x 2 box
        // gives 1, 0.75 and 0.75, while a model scaled too small stays below 1 on all three axes.
        EXPECT_NEAR(std::max({size.x / room.x, size.y / room.y, size.z / room.z}), 1.0f, 1e-3f);
    }
}

TEST(ModelFile, GltfBoxKeepsItsSplitVerticesAndNodeMatrix)
{
    if (!fs::exists(realModels)) {
        GTEST_SKIP() << "skipped: " << realModels << " is absent";
    }
    ModelFileMesh mesh;
    ModelFileError error;
    // Reads the mesh without building a model, so the counts below are those of the file's own
    // vertices, before any record is filled or position joined.
    ASSERT_TRUE(readModelFile((realModels / "khronos_Box.gltf").string().c_str(), mesh, error)) << error.detail;
    EXPECT_EQ(mesh.positions.size(), 24u);
    EXPECT_EQ(mesh.normals.size(), 24u);
    EXPECT_EQ(mesh.triangles.size(), 12u);
    ASSERT_EQ(mesh.materials.size(), 1u);
    EXPECT_TRUE(mesh.materials[0].texture.empty());
    // The node's matrix turned the file's z-up normals into y-up ones: one pair of faces points up.
    int up = 0;
    for (const Vec3& n : mesh.normals) {
        up += n.y > 0.99f;
    }
    // The 24 normals are four for each of six sides. Only the top side's four have y near 1; the
    // bottom side's have y near -1 and do not count.
    EXPECT_EQ(up, 4);
}

TEST(ModelFile, StockCrateAndStepsAreClosed)
{
    test::ScopedRecordingDevice recorder;
    Model box;
    ASSERT_TRUE(box.load((fs::path(KALVEX_SOURCE_DIR) / "data/020dxmodel/box.ase").string().c_str(), 0, true, 0.1f,
                         false, true));
    ASSERT_EQ(box.objects.size(), 2u);
    for (const AseGeomObject& object : box.objects) {
        SCOPED_TRACE(object.name);
        // Each object is measured in a scene of its own. In a shared scene, edges with equal end
        // positions in both objects would be merged and could count as non-manifold.
        AseScene one;
        one.objects.emplace_back();
        one.objects.back().positions = object.positions;
        one.objects.back().faces = object.faces;
        const MeshFigures figures = figuresOf(one);
        EXPECT_EQ(figures.triangles, static_cast<size_t>(object.faceCount));
        EXPECT_EQ(figures.open, 0u);
        EXPECT_EQ(figures.nonManifold, 0u);
        EXPECT_EQ(figures.sameDirection, 0u);
    }
}

// ---- normals, placement, splitting --------------------------------------------------------------

ModelFileMesh meshOf(const std::vector<Vec3>& positions, const std::vector<std::array<uint32_t, 3>>& triangles)
{
    ModelFileMesh mesh;
    mesh.positions = positions;
    for (const auto& t : triangles) {
        std::array<ModelFileCorner, 3> corners;
        for (int k = 0; k < 3; ++k) {
            // Only the position index is set; the other fields of a corner keep their defaults, so
            // the mesh carries neither normals nor texture coordinates unless a test adds them.
            corners[k].position = t[k];
        }
        mesh.triangles.push_back(corners);
        // The list runs parallel to the triangles and needs one entry for each. The mesh has no
        // materials, so an index from 0 upwards would point at nothing.
        mesh.triangleMaterials.push_back(-1);
    }
    return mesh;
}

ModelFileMesh cubeMesh()
{
    // Corners 0 to 3 lie at z = 0 and 4 to 7 at z = 1. Each side is two triangles wound
    // counter-clockwise seen from outside: 0, 2, 1 gives a normal along -z, away from the cube.
    return meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                  {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                   {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
}

// Runs the mesh through the check and the filling of records and adds up the vertices of the
// resulting objects, which shows how many were split. It uses EXPECT because ASSERT returns
// without a value and cannot stand in a function that returns one.
size_t recordPositions(const ModelFileMesh& mesh)
{
    AseScene scene;
    ModelFileError error;
    EXPECT_TRUE(checkModelMesh(mesh, error)) << error.detail;
    EXPECT_TRUE(fillModelRecords(mesh, stockPlacement(), collectTextures(mesh), scene, error));
    size_t positions = 0;
    for (const AseGeomObject& object : scene.objects) {
        positions += object.positions.size();
    }
    return positions;
}

TEST(ModelFile, NormalsAreSplitAtCreasesOrWhereTheFileSplitsThem)
{
    // A cube's corners meet at right angles: each of the 8 positions becomes 3 vertices.
    EXPECT_EQ(recordPositions(cubeMesh()), 24u);
    // A shallow roof of four triangles meets under the crease angle: the apex stays one vertex.
    EXPECT_EQ(recordPositions(meshOf({{0, 0.1f, 0}, {-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
                                     {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}})),
              5u);
    // Normals given by the file decide instead: the roof with one normal per triangle splits.
    ModelFileMesh roof = meshOf({{0, 0.1f, 0}, {-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
                                {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}});
    // These normals differ by only a few degrees, so the crease angle alone would have kept them
    // together. The split must come from the corners naming different normals.
    roof.normals = {{0, 1, 0}, {0, 1, 0.1f}, {0.1f, 1, 0}, {0, 1, -0.1f}};
    for (size_t t = 0; t < roof.triangles.size(); ++t) {
        for (ModelFileCorner& c : roof.triangles[t]) {
            c.normal = static_cast<int32_t>(t);
        }
    }
    // The apex is used with four normals and becomes 4 vertices. Each of the 4 base corners is
    // used by two triangles and becomes 2, which makes 4 + 8 = 12.
    EXPECT_EQ(recordPositions(roof), 12u);
}

TEST(ModelFile, PlacementFitsTheBoxKeepsProportionsAndMirrorsZ)
{
    // A 4 x 1 x 1 bar fits the 6 x 2 x 2 box by its length: scale 1.5, standing on y = 0.
    ModelFileMesh bar = meshOf({{0, 5, 0}, {4, 5, 0}, {4, 6, 1}}, {{0, 1, 2}});
    float scale = 0;
    Vec3 offset{};
    ASSERT_TRUE(placeModel(bar, stockPlacement(), scale, offset));
    // The room divided by the bar's extents gives 6 / 4 = 1.5, 2 / 1 = 2 and 2 / 1 = 2. The
    // smallest must win, or the bar would stick out of the box.
    EXPECT_FLOAT_EQ(scale, 1.5f);
    AseScene scene;
    ModelFileError error;
    ASSERT_TRUE(fillModelRecords(bar, stockPlacement(), collectTextures(bar), scene, error));
    ASSERT_EQ(scene.objects.size(), 1u);
    const AseGeomObject& o = scene.objects[0];
    // Corners run the other way (0, 2, 1) and z is mirrored about the footprint's centre.
    const Vec3 expected[3] = {{-3, 0, 0.75f}, {3, 1.5f, -0.75f}, {3, 0, 0.75f}};
    // Worked by hand: x is (x - 2) * 1.5, y is (y - 5) * 1.5 and z is (0.5 - z) * 1.5. The file's
    // corner (4, 6, 1) so becomes (3, 1.5, -0.75). Mirroring one axis turns the winding round, and
    // swapping two corners turns it back.
    for (int k = 0; k < 3; ++k) {
        // The position is looked up through the face, so the check does not depend on the order in
        // which the vertices were stored.
        const Vec3 p = o.positions[o.faces[0][k]];
        EXPECT_NEAR(p.x, expected[k].x, 1e-5f);
        EXPECT_NEAR(p.y, expected[k].y, 1e-5f);
        EXPECT_NEAR(p.z, expected[k].z, 1e-5f);
    }
    // A flat sheet (no extent in z) is fitted by its other two axes; a point has nothing to fit.
    EXPECT_TRUE(placeModel(meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), stockPlacement(), scale, offset));
    // The sheet is 1 x 1, so x would allow 6 and y allows 2. The z extent of 0 must not be divided
    // by and takes no part.
    EXPECT_FLOAT_EQ(scale, 2.0f);
    EXPECT_FALSE(placeModel(meshOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}), stockPlacement(), scale, offset));
}

TEST(ModelFile, LargeMeshesSplitIntoObjectsOf16BitIndices)
{
    // A 300 x 300 grid: 90,000 positions, more than one object can address.
    const int n = 300;
    std::vector<Vec3> positions;
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            positions.push_back(Vec3{static_cast<float>(x), 0, static_cast<float>(y)});
            // The last column and row start no cell, which leaves 299 * 299 cells and 178,802
            // triangles.
            if (x + 1 < n && y + 1 < n) {
                const uint32_t a = y * n + x;
                // The two triangles of a cell run their shared diagonal in opposite directions:
                // this one from a + n to a + 1, the next from a + 1 to a + n.
                triangles.push_back({a, a + n, a + 1});
                triangles.push_back({a + 1, a + n, a + n + 1});
            }
        }
    }
    const ModelFileMesh grid = meshOf(positions, triangles);
    AseScene scene;
    ModelFileError error;
    ASSERT_TRUE(fillModelRecords(grid, stockPlacement(), collectTextures(grid), scene, error));
    // A 16-bit index reaches 65,536 vertices at most, so 90,000 positions need at least two
    // objects.
    ASSERT_GE(scene.objects.size(), 2u);
    size_t faces = 0;
    for (const AseGeomObject& o : scene.objects) {
        EXPECT_LE(o.positions.size(), static_cast<size_t>(maxObjectVertices));
        EXPECT_EQ(o.vertexCount, static_cast<int32_t>(o.positions.size()));
        for (const FaceIndices& f : o.faces) {
            for (uint16_t i : f) {
                // An ASSERT, because figuresOf below uses these indices without a range check; a
                // bad one has to end the test first.
                ASSERT_LT(i, o.positions.size());
            }
        }
        faces += o.faces.size();
    }
    // Compares the sum over all objects with the input, so a triangle dropped or doubled at a
    // split shows up.
    EXPECT_EQ(faces, triangles.size());
    // The sheet stays whole: no open edges inside it after joining equal positions.
    EXPECT_EQ(figuresOf(scene).open, static_cast<size_t>(4 * (n - 1)));
}

// ---- damaged files ----------------------------------------------------------------------------

std::string base64(const std::vector<unsigned char>& bytes)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes make four digits. A last group that is short is filled with zero bits, and '='
    // takes the place of digits that hold no data: the single byte 0x41 becomes "QQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// One triangle in a data-URI buffer: three float positions, then three 16-bit indices.
std::string gltfTriangle(const std::vector<float>& positions, const std::vector<uint16_t>& indices, size_t count,
                         const std::string& uri = {})
{
    // Positions come first with 4 bytes per float, then indices with 2 bytes each: 9 floats and 3
    // indices make 36 + 6 = 42 bytes. They are copied in the machine's byte order, which matches
    // glTF's only on a little-endian machine.
    std::vector<unsigned char> bytes(positions.size() * 4 + indices.size() * 2);
    std::memcpy(bytes.data(), positions.data(), positions.size() * 4);
    std::memcpy(bytes.data() + positions.size() * 4, indices.data(), indices.size() * 2);
    const size_t positionBytes = positions.size() * 4;
    // `count` is written as given and not derived from the positions, so a caller can claim more
    // than the buffer holds. A non-empty `uri` replaces the data, while the stated byte length
    // stays that of the real bytes.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"buffers":[{"byteLength":)" + std::to_string(bytes.size()) + R"(,"uri":")" +
           (uri.empty() ? "data:application/octet-stream;base64," + base64(bytes) : uri) + R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positionBytes) + R"(},
{"buffer":0,"byteOffset":)" + std::to_string(positionBytes) + R"(,"byteLength":)" + std::to_string(indices.size() * 2) + R"(}],
"accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(count) + R"(,"type":"VEC3"},
{"bufferView":1,"componentType":5123,"count":)" + std::to_string(indices.size()) + R"(,"type":"SCALAR"}]})";
}

TEST(ModelFile, DamagedFilesAreRefusedWithTheirMessage)
{
    const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string goodGltf = gltfTriangle(triangle, {0, 1, 2}, 3);
    // JSON has no way to write NaN, but the base64 buffer carries the float's bits unchanged, so
    // the value gets as far as the reader.
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::string content;
        const char* message;  // part of the English message
    };
    // Each row breaks one thing. The short buffer claims 30 positions, 360 bytes, over a view of
    // 36. The cut .glb is a bare 12-byte header that states a length of 255; its string is built
    // with an explicit length because it contains zero bytes.
    const Case cases[] = {
        {"truncated.obj", "v 0 0 0\nv 1 0 0\nv 0 1", "it holds no triangles"},
        {"cut_face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2", "it holds no triangles"},
        {"index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "a face names a vertex the file does not have"},
        // A polygon of more than three corners with a bad index: the library's own triangulation
        // would read past the positions.
        {"index_polygon.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 99999 4\n", "a face names a vertex"},
        {"texcoord.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/5 3/1\n", "a face names a vertex"},
        {"infinite.obj", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite number"},
        {"point.obj", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "all its vertices lie in one point"},
        {"infinite_colour.obj", "mtllib nan_colour.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "not a finite number"},
        {"truncated.gltf", goodGltf.substr(0, goodGltf.size() / 2), "it is damaged"},
        {"index.gltf", gltfTriangle(triangle, {0, 1, 7}, 3), "a face names a vertex"},
        {"nan.gltf", gltfTriangle({0, 0, 0, nan, 0, 0, 0, 1, 0}, {0, 1, 2}, 3), "not a finite number"},
        {"short_buffer.gltf", gltfTriangle(triangle, {0, 1, 2}, 30), "a buffer shorter than its accessor"},
        {"not_base64.gltf", gltfTriangle(triangle, {0, 1, 2}, 3, "data:application/octet-stream;base64,@@@@ not base64 !!"),
         "it is damaged"},
        {"missing_buffer.gltf", gltfTriangle(triangle, {0, 1, 2}, 3, "nowhere.bin"), "it is damaged"},
        {"truncated.glb", std::string("glTF\x02\0\0\0\xff\0\0\0", 12), "it is damaged"},
        {"model.stl", "solid nothing\n", "its format is not known"},
        {"materials.obj", "mtllib materials.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "it names 1025 materials, more than the 1024 allowed"},
        {"absent.obj", "", "it cannot be opened"},
    };
    // The material libraries must be on disk before the loop, since the .obj files of two cases
    // name them. 1e999 is beyond the range of a double.
    fixture::writeFile("nan_colour.mtl", "newmtl red\nKd 1e999 0 0\n");
    std::string materials;
    // One material more than the 1024 allowed, so the case sits right at the limit.
    for (int m = 0; m < 1025; ++m) {
        materials += "newmtl m" + std::to_string(m) + "\n";
    }
    fixture::writeFile("materials.mtl", materials);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The absent file only gets a path and is never written; its empty content in the table
        // goes unused.
        const std::string path = std::string(c.name) == "absent.obj" ? (fixture::scratch() / "absent.obj").string()
                                                                       : fixture::writeFile(c.name, c.content);
        test::ScopedRecordingDevice recorder;
        Model model;
        // Starts as true, so only the loader's own result can turn it to false.
        bool loaded = true;
        const std::string messages = messagesOf([&] { loaded = model.loadModelFile(path.c_str(), stockPlacement()); });
        EXPECT_FALSE(loaded);
        // The opening of the message with the full path must appear exactly once. The reason is
        // looked up separately below, so a file refused for another cause fails the test.
        EXPECT_EQ(countOf(messages, "MessageBox: Model file: The model file " + path + " cannot be used: "), 1u)
            << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        // Nothing of the refused file stays to be drawn or to cast.
        EXPECT_TRUE(model.objects.empty());
        EXPECT_TRUE(model.objectBuffers.empty());
        EXPECT_TRUE(model.shadowVolumes.empty());
    }
}

TEST(ModelFile, TooManyTrianglesAreRefusedBeforeTheyAreRead)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Each face line is 8 characters long, newline included. Reserving the space up front spares
    // the string repeated growth to about 16 MB.
    text.reserve(text.size() + 8 * (maxModelTriangles + 1));
    // The `<=` is intended: it writes one face more than the limit.
    for (size_t i = 0; i <= maxModelTriangles; ++i) {
        text += "f 1 2 3\n";
    }
    ModelFileMesh mesh;
    ModelFileError error;
    std::vector<unsigned char> bytes(text.begin(), text.end());
    // Calls the OBJ reader on bytes in memory, so neither a file nor a device is needed.
    EXPECT_FALSE(readObjBytes(bytes, {}, mesh, error));
    EXPECT_EQ(error.problem, ModelFileProblem::tooManyTriangles);
    EXPECT_EQ(error.detail, std::to_string(maxModelTriangles + 1));
    // The numbers are spelled out here and in the Slovak check below, so a change of
    // maxModelTriangles needs both texts changed as well. The last argument picks the language:
    // true gives English, false Slovak.
    EXPECT_NE(modelFileMessage("big.obj", error, true).find("2000001 triangles, more than the 2000000 allowed"),
              std::string::npos);
    EXPECT_NE(modelFileMessage("big.obj", error, false).find("2000001 trojuholnikov"), std::string::npos);
}

TEST(ModelFile, MissingOrNonPictureTexturesLeaveTheMaterialColourWithOneMessage)
{
    // The two materials fail in different ways: one names a picture that does not exist, the other
    // a file that exists but holds plain text.
    fixture::writeFile("textures.mtl",
                       "newmtl gone\nKd 1 0 0\nmap_Kd gone.png\n"
                       "newmtl text\nKd 0 0 1\nmap_Kd text.png\n");
    fixture::writeFile("text.png", "this is not a picture\n");
    const std::string path = fixture::writeFile("textures.obj",
                                                "mtllib textures.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                                "vt 0 0\nvt 1 0\nvt 0 1\n"
                                                "usemtl gone\nf 1/1 2/2 3/3\nusemtl text\nf 2/2 4/1 3/3\n");
    test::ScopedRecordingDevice recorder;
    Model model;
    bool loaded = false;
    const std::string messages = messagesOf([&] { loaded = model.loadModelFile(path.c_str(), stockPlacement()); });
    ASSERT_TRUE(loaded) << messages;
    // Both failures have to share a single message box, which is why the two file names are
    // searched for in the same text.
    EXPECT_EQ(countOf(messages, "MessageBox:"), 1u) << messages;
    EXPECT_NE(messages.find("gone.png"), std::string::npos);
    EXPECT_NE(messages.find("text.png"), std::string::npos);
    // Both objects are drawn with a one-texel texture of their material's colour.
    ASSERT_EQ(model.objects.size(), 2u);
    for (const AseGeomObject& object : model.objects) {
        const AseMaterial& material = model.materials[object.materialIndex];
        // Textures made from a colour are numbered after those of the named files. The index must
        // therefore lie past textureFiles but inside diffuseTextures, which it indexes below.
        ASSERT_GE(material.textureIndex, static_cast<int>(model.textureFiles.size()));
        ASSERT_LT(material.textureIndex, static_cast<int>(model.diffuseTextures.size()));
        EXPECT_NE(model.diffuseTextures[material.textureIndex].texture, nullptr);
        // One coordinate is enough for the object, since a one-texel texture looks the same at any
        // point.
        EXPECT_EQ(object.texCoordCount, 1);
        // Red (1 0 0) and blue (0 0 1) both have no green, so one check covers both materials and
        // would notice a white or grey replacement.
        EXPECT_EQ(material.diffuse[1], 0.0f);
    }
}

TEST(ModelFile, ModelsWithoutTextureCoordinatesAreDrawnLit)
{
    const std::string path = fixture::writeFile("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    test::ScopedRecordingDevice recorder;
    Model model;
    ASSERT_TRUE(model.loadModelFile(path.c_str(), stockPlacement()));
    ASSERT_EQ(model.objects.size(), 1u);
    const AseGeomObject& o = model.objects[0];
    EXPECT_EQ(model.objectBuffers[0].textured, 1u);
    // An ASSERT, because the loop below reads three entries.
    ASSERT_EQ(o.tangents.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        // A frame around the face's normal, so the flat normal map lights it by that normal.
        EXPECT_NEAR(length(o.tangents[p]), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(o.tangents[p], o.normals[p]), 0.0f, 1e-5f);
        // Tangent, binormal and normal must form a right-handed frame: a flipped binormal would
        // give the opposite normal and a difference of length 2.
        EXPECT_NEAR(length(cross(o.tangents[p], o.binormals[p]) - o.normals[p]), 0.0f, 1e-4f);
    }
}

TEST(ModelFile, EmbeddedPicturesBecomeTheTexture)
{
    // One textured triangle whose picture is held in the file: as a data URI in a .gltf, and in
    // the binary chunk of a .glb, named by a buffer view.
    const std::vector<float> floats = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    // Nine position floats take 36 bytes and six texture coordinate floats 24. The buffer views
    // below rely on that layout, with the picture following at byte 60.
    std::vector<unsigned char> geometry(floats.size() * 4);
    std::memcpy(geometry.data(), floats.data(), geometry.size());
    const std::vector<unsigned char> picture = test::tinyBitmap([](int) { return 200; });
    // Both containers share this JSON. `buffer` is extra text inside the buffer entry, a uri or
    // nothing, and `image` is the whole image entry. A .glb buffer has no uri, which refers it to
    // the binary chunk.
    auto document = [&](const std::string& buffer, const std::string& image, size_t length) {
        return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[)" + image + R"(],
"buffers":[{"byteLength":)" + std::to_string(length) + buffer + R"(}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24},
{"buffer":0,"byteOffset":60,"byteLength":)" + std::to_string(picture.size()) + R"(}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
{"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})";
    };
    const std::string text = document(R"(,"uri":"data:application/octet-stream;base64,)" + base64(geometry) + "\"",
                                      R"({"uri":"data:image/bmp;base64,)" + base64(picture) + "\"}", geometry.size());
    std::vector<unsigned char> chunk = geometry;
    chunk.insert(chunk.end(), picture.begin(), picture.end());
    // The chunks of a .glb must be a multiple of 4 bytes long. The padding comes before the JSON
    // is built, because the JSON states the padded length.
    while (chunk.size() % 4 != 0) {
        chunk.push_back(0);
    }
    std::string json = document("", R"({"bufferView":2,"mimeType":"image/bmp"})", chunk.size());
    // The JSON chunk is padded with spaces, which keep it valid JSON; zero bytes would not.
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    std::string binary = "glTF";
    auto put32 = [&](uint32_t v) {
        // Writes the lowest byte first, as the format asks: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) {
            binary += static_cast<char>(v >> (8 * i));
        }
    };
    put32(2);
    // The total covers the whole file: the 12-byte header, then for each of the two chunks 8 bytes
    // of length and type plus its data.
    put32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + chunk.size()));
    put32(static_cast<uint32_t>(json.size()));
    binary += "JSON" + json;
    put32(static_cast<uint32_t>(chunk.size()));
    // The explicit length keeps the zero byte that completes the four-character chunk type; a
    // conversion from the plain literal would stop before it.
    binary += std::string("BIN\0", 4) + std::string(chunk.begin(), chunk.end());
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"embedded.gltf", text}, {"embedded.glb", binary}}) {
        SCOPED_TRACE(name);
        const std::string path = fixture::writeFile(name, content);
        test::ScopedRecordingDevice recorder;
        Model model;
        bool loaded = false;
        const std::string messages = messagesOf([&] { loaded = model.loadModelFile(path.c_str(), stockPlacement()); });
        ASSERT_TRUE(loaded) << messages;
        EXPECT_EQ(countOf(messages, "MessageBox:"), 0u) << messages;
        ASSERT_EQ(model.objects.size(), 1u);
        const AseMaterial& material = model.materials[model.objects[0].materialIndex];
        // Index 0 with one entry in textureFiles shows that the embedded picture is treated like a
        // texture file and not replaced by a colour texture.
        EXPECT_EQ(material.textureIndex, 0);
        ASSERT_EQ(model.textureFiles.size(), 1u);
        EXPECT_NE(model.diffuseTextures[0].texture, nullptr);
        // The three coordinates are kept, unlike the single one an object gets with a colour
        // texture.
        EXPECT_EQ(model.objects[0].texCoordCount, 3);
    }
}

}  // namespace
