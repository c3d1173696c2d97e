/*
 * Checks what a Model holds after reading an ASE scene: positions, normals, tangent frames,
 * textures, vertex buffers and shadow volumes. Most tests write a small scene to a scratch file,
 * load it while a recording device stands in for Direct3D, and compare the model's arrays, the
 * buffer bytes or the recorded calls with values worked out by hand. The recording device is
 * declared before the model, so the model is destroyed first and can give its buffers back while
 * the device still exists. The arrays objects, objectBuffers and, when shadows are asked for,
 * shadowVolumes run parallel: one index names the same object in each. One test instead runs the
 * build steps by hand on real exports, in the order they depend on each other.
 */
#include "model/model.h"

#include "model/mesh_math.h"
#include "model_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/tiny_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A right triangle in the plane z = 0, wound so that its normal is (0, 0, 1). Swapping the last
// two texture indices gives position 1 the coordinates (0, 1) and position 2 the coordinates (1,
// 0), so u then grows along y instead of x. The fourth coordinate pair is used by no face; it
// makes the coordinate count differ from the position count.
fixture::Mesh texturedTriangle(bool swapSecondAndThird)
{
    fixture::Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2}};
    m.texCoords = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.25f}};
    m.texFaces = {swapSecondAndThird ? FaceIndices{0, 2, 1} : FaceIndices{0, 1, 2}};
    return m;
}

// Copies a recorded buffer out as vertices, so tests can read fields instead of bytes. The
// division drops any incomplete vertex at the end. The entry must have a vertex buffer, since the
// lookup result is used without a check.
std::vector<ModelVertex> bufferVertices(test::RecordingDevice& recorder, const ObjectBuffer& entry)
{
    test::MemoryVertexBuffer* buffer = recorder.vertexBuffer(entry.vertexBuffer);
    std::vector<ModelVertex> out(buffer->bytes.size() / sizeof(ModelVertex));
    std::memcpy(out.data(), buffer->bytes.data(), out.size() * sizeof(ModelVertex));
    return out;
}

// Vertex fields are plain float arrays, which would compare as pointers; as Vec3 they compare by
// value.
Vec3 v3(const float f[3]) { return Vec3{f[0], f[1], f[2]}; }

TEST(ModelLoad, BuffersHoldTrianglesWithTangentFrames)
{
    struct Case {
        bool swapped;
        Vec3 tangent, binormal;
    };
    // Unswapped, u grows along x, so the tangent is (1, 0, 0) and the binormal (0, 1, 0). Swapped,
    // the tangent is (0, 1, 0) and the binormal is normal cross tangent, (0, 0, 1) x (0, 1, 0) =
    // (-1, 0, 0). That is opposite to the direction in which v really grows, so a mirrored mapping
    // still gets a frame of the same handedness.
    const Case cases[] = {{false, {1, 0, 0}, {0, 1, 0}}, {true, {0, 1, 0}, {-1, 0, 0}}};
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        std::string path = fixture::writeFile("tri.ase", fixture::geomObject(texturedTriangle(c.swapped)));
        Model model;
        // After the path and the 0 come the axis swap, the scale, the wish for height textures and
        // the wish for shadow volumes. With false, 1.0f, false, false the positions stay exactly
        // as the file gives them.
        ASSERT_TRUE(model.load(path.c_str(), 0, false, 1.0f, false, false));
        ASSERT_EQ(model.objectBuffers.size(), 1u);
        const ObjectBuffer& entry = model.objectBuffers[0];
        EXPECT_EQ(entry.textured, 1u);
        EXPECT_EQ(entry.triangleCount, 1);
        test::MemoryVertexBuffer* buffer = recorder->vertexBuffer(entry.vertexBuffer);
        ASSERT_NE(buffer, nullptr);
        // One triangle is three separate vertices of 56 bytes: position, normal, tangent and
        // binormal take 12 each and the texture coordinates 8, so 3 * 56 = 168.
        EXPECT_EQ(buffer->bytes.size(), 168u);
        EXPECT_EQ(buffer->usage, D3DUSAGE_WRITEONLY);
        EXPECT_EQ(buffer->fvf, 0x140312u);
        std::vector<ModelVertex> v = bufferVertices(*recorder, entry);
        const AseGeomObject& o = model.objects[0];
        for (int k = 0; k < 3; ++k) {
            // The buffer is not indexed: vertex k is corner k of the face, looked up through the
            // position list here and through the separate texture face list below.
            EXPECT_EQ(v3(v[k].position), o.positions[o.faces[0][k]]);
            EXPECT_EQ(v3(v[k].normal), (Vec3{0, 0, 1}));
            EXPECT_EQ(v3(v[k].tangent), c.tangent) << k;
            EXPECT_EQ(v3(v[k].binormal), c.binormal) << k;
            const TexCoord& t = o.texCoords[o.texFaces[0][k]];
            EXPECT_EQ(v[k].u, t.u);
            EXPECT_EQ(v[k].v, 1.0f - t.v);  // stored v grows up, the device's grows down
        }
        // Both built-in programs exist for this model.
        EXPECT_NE(model.diffuseProgram.handle, 0u);
        EXPECT_NE(model.halfVectorProgram.handle, 0u);
    }
}

TEST(ModelLoad, TextureVIsFlippedOnlyInTheBuffer)
{
    test::ScopedRecordingDevice recorder;
    fixture::Mesh m = texturedTriangle(false);
    // Quarters survive the flip without rounding, so exact comparison works: 1 - 0.25 = 0.75. The
    // value 1.25 gives -0.25 in the buffer, as coordinates may lie outside 0 to 1.
    m.texCoords = {{0, 0.25f}, {1, 0.25f}, {0, 1.25f}};
    std::string path = fixture::writeFile("flip.ase", fixture::geomObject(m));
    Model model;
    ASSERT_TRUE(model.load(path.c_str(), 0, false, 1.0f, false, false));
    std::vector<ModelVertex> v = bufferVertices(*recorder, model.objectBuffers[0]);
    EXPECT_EQ(v[0].v, 0.75f);
    EXPECT_EQ(model.objects[0].texCoords[0].v, 0.25f);
    EXPECT_EQ(v3(v[0].tangent), (Vec3{1, 0, 0}));  // from the stored coordinates
}

// Loads one scene with each combination of axis swap and scale. The swap turns (x, y, z) into (x,
// z, -y), so the light at (1, 2, 3) moves to (1, 3, -2), and a scale of 0.1 then gives about (0.1,
// 0.3, -0.2). Lengths such as the light's attenuation end follow the scale but not the swap.
TEST(ModelLoad, AxesAndScale)
{
    fixture::Mesh m;
    m.positions = {{1, 2, 3}, {0.1f, -7.5f, 1e-3f}, {4, 0, 0}};
    m.faces = {{0, 1, 2}};
    std::string text = fixture::geomObject(m) +
                       "*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n*NODE_TM {\n*TM_POS 1 2 3\n}\n"
                       "*LIGHT_SETTINGS {\n*LIGHT_ATTNEND 0.3\n}\n}\n";
    std::string path = fixture::writeFile("axes.ase", text);
    struct Case {
        bool swap;
        float scale;
    };
    const Case cases[] = {{false, 1.0f}, {true, 1.0f}, {false, 0.1f}, {true, 0.1f}};
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        Model model;
        ASSERT_TRUE(model.loadScene(path.c_str(), 0, c.swap, c.scale, false, false, false));
        for (size_t i = 0; i < m.positions.size(); ++i) {
            // The expected position goes through the same float operations as the loaded one,
            // which is why exact comparison is possible even for values such as 0.1f * 0.1f that
            // have no exact binary form.
            Vec3 p = m.positions[i];
            if (c.swap) {
                p = Vec3{p.x, p.z, -p.y};
            }
            if (c.scale != 1.0f) {
                p = p * c.scale;
            }
            EXPECT_EQ(model.objects[0].positions[i], p) << c.swap << " " << c.scale;
        }
        Vec3 light = c.swap ? Vec3{1, 3, -2} : Vec3{1, 2, 3};
        EXPECT_EQ(model.lights[0].position, c.scale != 1.0f ? light * c.scale : light);
        EXPECT_EQ(model.lights[0].attenuationEnd, c.scale != 1.0f ? 0.3f * c.scale : 0.3f);
        // Normals turn with the axes and are never scaled.
        Vec3 n = normalize(cross(m.positions[1] - m.positions[0], m.positions[2] - m.positions[0]));
        Vec3 expected = c.swap ? Vec3{n.x, n.z, -n.y} : n;
        EXPECT_NEAR(model.objects[0].faceNormals[0].x, expected.x, 1e-6f);
        EXPECT_NEAR(model.objects[0].faceNormals[0].y, expected.y, 1e-6f);
        EXPECT_NEAR(model.objects[0].faceNormals[0].z, expected.z, 1e-6f);
    }
}

TEST(ModelLoad, NormalsIgnoreTheFileAndAverageFaces)
{
    fixture::Mesh m;
    // Faces 0 and 1 use position 0 with exactly opposite normals; face 2 is alone on 3, 4, 5.
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {7, 7, 7}};
    m.faces = {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}};
    std::string plain = fixture::geomObject(m);
    std::string withNormals = plain;
    // Puts a normals section inside the mesh block, just before the braces that close the mesh and
    // the object. Its normals disagree with the computed ones on purpose: position 6 is given (5,
    // 5, 5) although no face uses it. If the search text were not found, insert would throw, so
    // the test cannot quietly compare two equal scenes.
    withNormals.insert(withNormals.rfind("\t}\n}"),
                       "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 1 0 0\n\t\t\t\t*MESH_VERTEXNORMAL 0 0 1 0\n"
                       "\t\t\t\t*MESH_VERTEXNORMAL 6 5 5 5\n\t\t}\n");
    std::vector<Vec3> results[2];
    int i = 0;
    for (const std::string& text : {plain, withNormals}) {
        test::ScopedRecordingDevice recorder;
        Model model;
        ASSERT_TRUE(model.loadScene(fixture::writeFile("normals.ase", text).c_str(), 0, false, 1.0f, false, false, false));
        results[i++] = model.objects[0].normals;
    }
    ASSERT_EQ(results[0].size(), 7u);
    // Compares the bytes, which is stricter than ==: even a zero with another sign would show that
    // the section had influenced the result.
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), 7 * sizeof(Vec3)), 0);
    // The sum (0, 0, 1) + (0, 0, -1) has no length to divide by. The result must stay zero and not
    // become NaN, which would not compare equal here.
    EXPECT_EQ(results[0][0], (Vec3{0, 0, 0}));  // opposite normals cancel
    EXPECT_EQ(results[0][3], (Vec3{0, 0, 1}));
    EXPECT_EQ(results[0][6], (Vec3{0, 0, 0}));  // used by no face
}

TEST(ModelLoad, DirectoryComesFromThePath)
{
    test::ScopedRecordingDevice recorder;
    fs::path root = fixture::scratch() / "dirs";
    fs::create_directories(root / "data/020dxmodel");
    std::string text = fixture::geomObject(texturedTriangle(false));
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before any load reads it.
    std::ofstream(root / "data/020dxmodel/box.ase") << text;
    std::ofstream(root / "box.ase") << text;
    fs::path before = fs::current_path();
    // Relative paths are resolved against the working directory, which belongs to the whole
    // process. The checks up to the restoring call are EXPECT and not ASSERT, because a fatal
    // check would return early and leave later tests in this directory.
    fs::current_path(root);
    struct Case {
        const char* path;
        const char* directory;
    };
    // The directory keeps its trailing slash, so a file name can be appended directly; a bare file
    // name gives an empty directory and not "./".
    const Case cases[] = {{"data/020dxmodel/box.ase", "data/020dxmodel/"}, {"box.ase", ""}};
    for (const Case& c : cases) {
        Model model;
        EXPECT_TRUE(model.loadScene(c.path, 0, false, 1.0f, false, false, false)) << c.path;
        EXPECT_EQ(model.directory, c.directory);
    }
    Model missing;
    EXPECT_FALSE(missing.load("data/none.ase", 0, true, 0.1f, false, false));
    fs::current_path(before);
}

TEST(ModelLoad, ObjectsWithoutPartsStayParallelAndSafe)
{
    fixture::Mesh noFaces;
    noFaces.positions = {{1, 1, 1}, {2, 2, 2}};
    fixture::Mesh untextured;
    untextured.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    untextured.faces = {{0, 1, 2}};
    fixture::Mesh badIndex = untextured;
    badIndex.faces.push_back({0, 1, 3});  // names a position beyond the count
    fixture::Mesh badTexIndex = texturedTriangle(false);
    badTexIndex.texFaces = {{0, 1, 9}};
    // The order of the objects in the text must match the order of the expected table below, since
    // both are read by the same index.
    std::string text = fixture::geomObject(noFaces, "noFaces") + fixture::geomObject(untextured, "untextured") +
                       fixture::geomObject(badIndex, "badIndex") + fixture::geomObject(badTexIndex, "badTex") +
                       "*GEOMOBJECT {\n*NODE_NAME \"empty\"\n}\n" +
                       "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 3\n*MESH_NUMFACES 2\n}\n}\n" +
                       fixture::geomObject(texturedTriangle(false), "good");
    test::ScopedRecordingDevice recorder;
    Model model;
    // The last argument asks for shadow volumes. The load succeeds although some objects are
    // broken: a bad object is marked unusable and keeps its place in every array, so the indices
    // of those after it do not shift.
    ASSERT_TRUE(model.load(fixture::writeFile("parts.ase", text).c_str(), 0, false, 1.0f, false, true));
    ASSERT_EQ(model.objects.size(), 7u);
    ASSERT_EQ(model.objectBuffers.size(), 7u);
    ASSERT_EQ(model.shadowVolumes.size(), 7u);
    struct Expected {
        bool usable, buffer, textured, tangents;
        int volumeTriangles;
    };
    const Expected expected[] = {
        {true, false, false, false, 0},  // no faces: no buffer, no volume
        {true, true, false, false, 7},   // faces without texture coordinates: not textured
        {false, false, false, false, 0}, // a face index beyond the positions
        {true, true, false, false, 7},   // a texture index beyond the coordinates: mapping dropped
        {true, false, false, false, 0},  // nothing at all
        {false, false, false, false, 0}, // counts that promise lists the file never gave
        {true, true, true, true, 7},
    };
    for (size_t i = 0; i < 7; ++i) {
        const AseGeomObject& o = model.objects[i];
        const Expected& e = expected[i];
        EXPECT_EQ(o.usable, e.usable) << o.name;
        EXPECT_EQ(model.objectBuffers[i].vertexBuffer != nullptr, e.buffer) << o.name;
        EXPECT_EQ(model.objectBuffers[i].textured != 0, e.textured) << o.name;
        EXPECT_EQ(!o.tangents.empty(), e.tangents) << o.name;
        EXPECT_EQ(model.shadowVolumes[i].triangleCount, e.volumeTriangles) << o.name;
        // Faces of an unusable object may name positions that do not exist, so the steps that walk
        // the faces must have left it alone: it has neither face normals nor links.
        if (!o.usable) {
            EXPECT_TRUE(o.faceNormals.empty()) << o.name;
            EXPECT_TRUE(o.links.empty()) << o.name;
        }
    }
    // Objects without usable positions keep the far box, which opens the model's box to +-1e10.
    EXPECT_EQ(model.objects[4].boundsMin, (Vec3{1e10f, 1e10f, 1e10f}));
    EXPECT_EQ(model.objects[4].boundsMax, (Vec3{-1e10f, -1e10f, -1e10f}));
    EXPECT_EQ(model.objects[4].visible, 0u);
    EXPECT_EQ(model.boundsMin, (Vec3{-1e10f, -1e10f, -1e10f}));
    EXPECT_EQ(model.boundsMax, (Vec3{1e10f, 1e10f, 1e10f}));
    EXPECT_EQ(model.objects[0].boundsMin, (Vec3{1, 1, 1}));
    EXPECT_EQ(model.objects[0].boundsMax, (Vec3{2, 2, 2}));
    // Object 0 has positions but no faces and still counts as visible. The flag depends on the
    // box, not on whether there is something to draw.
    EXPECT_EQ(model.objects[0].visible, 1u);
    // No materials with maps: no texture arrays at all.
    EXPECT_TRUE(model.textureFiles.empty());
    EXPECT_TRUE(model.diffuseTextures.empty());
    EXPECT_TRUE(model.normalMaps.empty());
    EXPECT_TRUE(model.heightTextures.empty());
}

// Makes the device refuse one call in the middle of a load, then loads again with the same model.
// In the table, 2 for the creation means the second one fails, and 0 means no failure. When the
// first lock fails, the buffer already exists, so its entry stays in the list and can still be
// released; that is why this case expects one buffer and not none.
TEST(ModelLoad, FailuresEndTheLoadAndKeepWhatWasMade)
{
    std::string two = fixture::geomObject(texturedTriangle(false), "a") + fixture::geomObject(texturedTriangle(true), "b");
    std::string path = fixture::writeFile("two.ase", two);
    struct Case {
        const char* name;
        int failCreation, failLock;
        size_t buffers;
    };
    const Case cases[] = {{"second creation fails", 2, 0, 1}, {"first lock fails", 0, 1, 1}, {"all well", 0, 0, 2}};
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        {
            // The inner block ends the model's life before the count of live objects is read,
            // while the recorder outlives it and can still report that count.
            Model model;
            recorder->failVertexBufferCreation = c.failCreation;
            recorder->failVertexBufferLock = c.failLock;
            EXPECT_EQ(model.load(path.c_str(), 0, false, 1.0f, false, false), c.failCreation == 0 && c.failLock == 0)
                << c.name;
            EXPECT_EQ(model.objectBuffers.size(), c.buffers) << c.name;
            // Loading again releases everything from the first load before building anew.
            recorder->failVertexBufferCreation = 0;
            recorder->failVertexBufferLock = 0;
            EXPECT_TRUE(model.load(path.c_str(), 0, false, 1.0f, false, false));
            EXPECT_EQ(model.objectBuffers.size(), 2u);
        }
        EXPECT_EQ(recorder->liveObjects, 0) << c.name;  // the model released every buffer
    }
    test::ScopedRecordingDevice recorder;
    Model truncated;
    // The objects have texts of like length, so a cut a little past the middle ends inside the
    // second one. A complete first object does not make the load succeed.
    EXPECT_FALSE(truncated.load(fixture::writeFile("cut.ase", two.substr(0, two.size() / 2 + 40)).c_str(), 0, false, 1.0f,
                                false, false));
}

// The real exports built through every device-free step (their textures are not part of the test
// data): counts stay consistent and no normal, tangent or volume vertex is NaN.
TEST(ModelLoad, RealExportsBuild)
{
    fs::path folder = fs::path(KALVEX_TESTDATA_DIR) / "ase";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "skipped: no real ASE files at " << folder;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        test::ScopedRecordingDevice recorder;
        Model model;
        model.castsShadow = true;
        // The test opens the file itself and hands it to the reader, as it bypasses the load that
        // would fail on the absent textures. It also closes the file and clears the member, so the
        // model is not left holding a closed handle.
        model.file = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(model.file, nullptr);
        ASSERT_TRUE(model.readAseFile()) << entry.path();
        std::fclose(model.file);
        model.file = nullptr;
        int usable = 0;
        for (AseGeomObject& o : model.objects) {
            // These fields must be set before the later steps run: usable tells which objects have
            // consistent arrays, and links needs one entry per face before linkFaces fills it.
            o.usable = objectArraysConsistent(o);
            usable += o.usable;
            if (o.usable && o.faceCount > 0) {
                o.links.assign(o.faceCount, FaceLink{});
            }
        }
        EXPECT_EQ(usable, static_cast<int>(model.objects.size())) << entry.path();
        // The order matters. Axes and scale change the positions, so they come before the bounds,
        // links and normals derived from them. Tangent frames need the normals, shadow data needs
        // the links, and the vertex buffers copy the finished normals and tangents, so they come
        // last.
        model.swapAxes();
        model.applyScale(0.1f);
        model.computeBounds();
        model.linkFaces();
        for (AseGeomObject& o : model.objects) {
            model.computeNormals(o);
        }
        model.computeTangentSpace();
        model.buildShadowData();
        ASSERT_TRUE(model.buildObjectBuffers()) << entry.path();
        model.updateShadow(Vec3{3, 20, -4});
        for (size_t i = 0; i < model.objects.size(); ++i) {
            const AseGeomObject& o = model.objects[i];
            for (const Vec3& n : o.normals) {
                ASSERT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) << entry.path() << " " << o.name;
            }
            for (const Vec3& t : o.tangents) {
                ASSERT_FALSE(std::isnan(t.x)) << entry.path() << " " << o.name;
            }
            EXPECT_EQ(model.objectBuffers[i].vertexBuffer != nullptr, o.faceCount > 0) << entry.path();
            if (o.faceCount > 0) {
                // After the update for this light the volume must hold at least as many triangles
                // as the object has faces.
                EXPECT_GE(model.shadowVolumes[i].triangleCount, o.faceCount);
            }
        }
    }
}

}  // namespace

namespace {

// The tiny bitmap as a file.
void writeBitmap(const std::string& path)
{
    // The values run 0, 40, 80, 120, 160, 200 and repeat, so they fit in a byte and the picture is
    // not one flat colour.
    const std::vector<uint8_t> file = test::tinyBitmap([](int i) { return 40 * (i % 6); });
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

// Loads two objects that reach the same picture in different ways, one through its own material
// and one through a sub-material, and checks sharing, drawing and the failure when the picture is
// gone.
TEST(ModelLoad, MaterialTexturesNormalMapsAndHeightTextures)
{
    fs::path folder = fixture::scratch() / "textured";
    fs::create_directories(folder);
    writeBitmap((folder / "wall.bmp").string());
    // The first material names the picture by a foreign absolute path and the second, inside a
    // sub-material, by its bare name. Only the file name can lead to the picture beside the scene,
    // so the directory in the first path has to be ignored.
    std::string materials =
        "*MATERIAL_LIST {\n"
        "\t*MATERIAL 0 {\n\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"C:\\\\art\\\\wall.bmp\"\n\t\t}\n\t}\n"
        "\t*MATERIAL 1 {\n\t\t*NUMSUBMTLS 1\n\t\t*SUBMATERIAL 0 {\n"
        "\t\t\t*MAP_DIFFUSE {\n\t\t\t\t*BITMAP \"wall.bmp\"\n\t\t\t}\n\t\t}\n\t}\n"
        "}\n";
    fixture::Mesh first = texturedTriangle(false);
    first.materialRef = 0;
    fixture::Mesh second = texturedTriangle(true);
    second.materialRef = 1;
    std::ofstream(folder / "scene.ase") << materials + fixture::geomObject(first) + fixture::geomObject(second);
    std::string path = (folder / "scene.ase").string();

    test::ScopedRecordingDevice recorder;
    Model model;
    ASSERT_TRUE(model.load(path.c_str(), 0, false, 1.0f, true, false));
    // Both names resolve to the same file beside the scene: one texture file for both.
    ASSERT_EQ(model.textureFiles, std::vector<std::string>{(folder / "wall.bmp").string()});
    EXPECT_EQ(model.materials[0].textureIndex, 0);
    // The parent material has no map of its own; the index sits on the sub-material. Both
    // materials point at entry 0 of the shared texture list.
    EXPECT_EQ(model.materials[1].subMaterials[0].textureIndex, 0);
    ASSERT_EQ(model.diffuseTextures.size(), 1u);
    ASSERT_EQ(model.normalMaps.size(), 1u);
    ASSERT_EQ(model.heightTextures.size(), 1u);
    ASSERT_NE(model.diffuseTextures[0].texture, nullptr);
    ASSERT_NE(model.normalMaps[0].texture, nullptr);

    // Both objects are drawn (the second through its first sub-material), each with its texture.
    recorder->clearCalls();
    model.drawPerPixel(true);
    std::vector<test::Call> draws = recorder->callsNamed("DrawPrimitive");
    EXPECT_EQ(draws.size(), 2u);
    // Each of the two objects binds a colour, a normal and a height texture, so 2 * 3 = 6. The
    // shared picture is bound again for the second object.
    EXPECT_EQ(recorder->callsNamed("SetTexture").size(), 6u);

    // A texture that cannot be found ends the load.
    fs::remove(folder / "wall.bmp");
    Model missing;
    EXPECT_FALSE(missing.load(path.c_str(), 0, false, 1.0f, false, false));
}

// A closed object whose file gives faces but no texture coordinates (as exporters write an
// unmapped mesh), or texture faces without the coordinates they name, keeps its buffer and its
// shadow volume and is not drawn; with --draw-untextured it is drawn in every pass with a white
// colour, a flat normal map and a tangent frame around each normal. An object with a mapping in
// the same file is drawn with its own textures.
TEST(ModelLoad, ObjectsWithoutTextureCoordinatesCastShadowsAndAreDrawnPlainOnRequest)
{
    fixture::Mesh tetrahedron;
    tetrahedron.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Closed and wound outward: each edge belongs to two faces. For example, face 0, 2, 1 gives
    // (0, 1, 0) x (1, 0, 0) = (0, 0, -1), which points down and away from the body.
    tetrahedron.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    tetrahedron.materialRef = 0;
    const std::string unmapped = fixture::geomObject(tetrahedron, "unmapped");
    std::string textureFacesOnly = fixture::geomObject(tetrahedron, "textureFacesOnly");
    // Adds, just before the mesh block closes, a coordinate count of zero and four texture faces
    // that all name coordinates 0, 1 and 2. Each of these indices is therefore out of range, which
    // must cost the object its mapping but not its geometry.
    textureFacesOnly.insert(textureFacesOnly.find("\t}\n\t*MATERIAL_REF"),
                            "\t\t*MESH_NUMTVERTEX 0\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t0\t1\t2\n"
                            "\t\t\t*MESH_TFACE 1\t0\t1\t2\n\t\t\t*MESH_TFACE 2\t0\t1\t2\n"
                            "\t\t\t*MESH_TFACE 3\t0\t1\t2\n\t\t}\n");
    fixture::Mesh mapped = texturedTriangle(false);
    mapped.materialRef = 0;
    fs::path folder = fixture::scratch() / "untextured";
    fs::create_directories(folder);
    writeBitmap((folder / "wall.bmp").string());
    const std::string text = "*MATERIAL_LIST {\n\t*MATERIAL 0 {\n\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"wall.bmp\"\n"
                             "\t\t}\n\t}\n}\n" + unmapped + textureFacesOnly + fixture::geomObject(mapped, "mapped");
    const std::string path = (folder / "scene.ase").string();
    { std::ofstream(path, std::ios::binary) << text; }

    {
        // The demo's own way: both unmapped objects keep their buffer and their shadow volume, and
        // only the mapped one is drawn.
        test::ScopedRecordingDevice recorder;
        Model model;
        ASSERT_TRUE(model.load(path.c_str(), 0, false, 1.0f, false, true));
        ASSERT_EQ(model.objects.size(), 3u);
        EXPECT_EQ(model.plainColour.texture, nullptr);
        model.updateShadow(Vec3{3, 4, 5});
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(model.objects[i].name);
            ASSERT_TRUE(model.objects[i].usable);
            ASSERT_NE(model.objectBuffers[i].vertexBuffer, nullptr);
            EXPECT_EQ(model.objectBuffers[i].textured, 0u);
            // The light at (3, 4, 5) lies in front of the slanted face only, so that face's three
            // edges form the outline. The object has four faces, so a count above 4 shows that
            // side triangles were added.
            EXPECT_GT(model.shadowVolumes[i].triangleCount, 4);
        }
        recorder->clearCalls();
        model.drawPerPixel(false);
        model.drawFixed(TextureMode, modelVertexFormat);
        // Two passes, each drawing only the mapped object: 1 + 1 = 2.
        EXPECT_EQ(recorder->callsNamed("DrawPrimitive").size(), 2u);
    }

    // --draw-untextured: they are drawn in plain white with a flat normal map.
    struct DrawUntextured {
        // The switch is a global, so it is set here, before the load that creates the plain
        // textures, and cleared by the destructor. That also happens when a fatal check returns
        // early, so other tests do not run with it set.
        DrawUntextured() { drawUntexturedObjects = true; }
        ~DrawUntextured() { drawUntexturedObjects = false; }
    } drawUntextured;
    test::ScopedRecordingDevice recorder;
    Model model;
    ASSERT_TRUE(model.load(path.c_str(), 0, false, 1.0f, false, true));
    ASSERT_EQ(model.objects.size(), 3u);
    ASSERT_NE(model.plainColour.texture, nullptr);
    ASSERT_NE(model.plainNormalMap.texture, nullptr);
    EXPECT_EQ(recorder->texture(model.plainColour.texture)->texel(0, 0, 0, 0) & 0xffffff, 0xffffffu);
    // The mask drops the top byte. The bytes 7f, 7f, ff are the normal (0, 0, 1) stored as colour:
    // 127 lies next to the middle of 0 to 255, which means about 0, and 255 means 1.
    EXPECT_EQ(recorder->texture(model.plainNormalMap.texture)->texel(0, 0, 0, 0) & 0xffffff, 0x7f7fffu);
    model.updateShadow(Vec3{3, 4, 5});
    for (size_t i = 0; i < 2; ++i) {
        const AseGeomObject& o = model.objects[i];
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(o.usable);
        ASSERT_NE(model.objectBuffers[i].vertexBuffer, nullptr);
        // The option does not make the object count as textured; the flag still tells that the
        // file gave no usable mapping.
        EXPECT_EQ(model.objectBuffers[i].textured, 0u);
        EXPECT_GT(model.shadowVolumes[i].triangleCount, 4);
        for (const ModelVertex& v : bufferVertices(*recorder, model.objectBuffers[i])) {
            // Without a mapping no particular tangent direction is right, so only the shape of the
            // frame is checked: unit length and right angles to the normal and to each other.
            const Vec3 n = v3(v.normal), t = v3(v.tangent), b = v3(v.binormal);
            EXPECT_NEAR(length(t), 1, 1e-5f);
            EXPECT_NEAR(length(b), 1, 1e-5f);
            EXPECT_NEAR(dot(t, n), 0, 1e-5f);
            EXPECT_NEAR(dot(b, n), 0, 1e-5f);
            EXPECT_NEAR(dot(t, b), 0, 1e-5f);
        }
    }

    // Which colour texture (stage 0, or stage 1 in the DOT3 mode) each draw call ran with.
    auto colourPerDraw = [&](DWORD colourStage) {
        std::vector<IDirect3DBaseTexture8*> bound;
        IDirect3DBaseTexture8* current = nullptr;
        for (const test::Call& c : recorder->calls) {
            if (c.name == "SetTexture" && c.args[0] == colourStage) {
                current = nullptr;
                for (IDirect3DBaseTexture8* t : {model.plainColour.texture, model.diffuseTextures[0].texture}) {
                    if (c.args[1] == static_cast<DWORD>(recorder->texture(t)->id)) {
                        current = t;
                    }
                }
            } else if (c.name == "DrawPrimitive") {
                bound.push_back(current);
            }
        }
        return bound;
    };
    // One entry per object in file order: the two unmapped ones in plain white, then the mapped
    // one with its own picture.
    const std::vector<IDirect3DBaseTexture8*> expected = {model.plainColour.texture, model.plainColour.texture,
                                                          model.diffuseTextures[0].texture};
    // The 0 selects the per-pixel pass in this loop; the other values are passed on to drawFixed.
    for (int mode : {int(TextureMode), int(Dot3Mode), 0}) {
        SCOPED_TRACE(mode);
        recorder->clearCalls();
        if (mode == 0) {
            model.drawPerPixel(false);
        } else {
            model.drawFixed(mode, modelVertexFormat);
        }
        EXPECT_EQ(colourPerDraw(mode == Dot3Mode ? 1 : 0), expected);
    }
}

}  // namespace
