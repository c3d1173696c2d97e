// Texture holders, normal maps with their companion files and the normalisation cube map, on the
// recording device.
#include "ase/ase_scene.h"
#include "app/process/globals.h"
#include "image/cube_map.h"
#include "image/image.h"
#include "image/normal_maps.h"
#include "image/texture_holder.h"
#include "image_files.h"
#include "support/recording_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace imagetest;

namespace {

// Message boxes write their line to standard error instead of opening a window.
class QuietBoxes : public ::testing::Test {
protected:
    void SetUp() override { setenv("KALVEX_NO_DIALOGS", "1", 1); }
};

// A 24-bit bitmap file of one colour (blue, green, red given as they are stored).
Bytes solidBmp(int width, int height, BYTE b, BYTE g, BYTE r)
{
    Image image;
    image.bytesPerPixel = 3;
    image.width = width;
    image.height = height;
    image.bgrOrder = true;
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = b;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = r;
    }
    return image.toBitmapFile();
}

using TextureHolderTest = QuietBoxes;

TEST_F(TextureHolderTest, CreateFromFileShowsTheMissingFileBox)
{
    test::ScopedRecordingDevice recorder;
    ScratchFolder folder;
    std::string path = folder.write("wall.bmp", solidBmp(4, 2, 10, 20, 30));
    TextureHolder holder;
    ASSERT_TRUE(holder.createFromFile(path.c_str(), 0, D3DFMT_R8G8B8));
    test::MemoryTexture* made = recorder->texture(holder.texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 4u);
    EXPECT_EQ(made->height, 2u);
    EXPECT_EQ(made->levels[0].size(), 3u);  // 4x2, 2x1, 1x1
    EXPECT_EQ(made->texel(0, 0, 1, 1) & 0xFFFFFF, 0x1E140Au);

    std::string missing = folder.path + "/none.tga";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(holder.createFromFile(missing.c_str(), 0, D3DFMT_R8G8B8));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "MessageBox: Nenájdený súbor: " + missing + "\n");
    EXPECT_EQ(holder.texture, nullptr);
    EXPECT_EQ(recorder->liveObjects, 0);  // the first texture was released before the attempt

    testing::internal::CaptureStderr();
    EXPECT_FALSE(holder.createFromFileQuietly(missing.c_str(), 0, D3DFMT_R8G8B8));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TextureHolderTest, ReleaseRules)
{
    test::ScopedRecordingDevice recorder;
    Image grey;
    grey.bytesPerPixel = 3;
    grey.width = 2;
    grey.height = 2;
    grey.pixels.assign(12, 99);
    Image oneByte = grey;
    oneByte.bytesPerPixel = 1;
    oneByte.pixels.assign(4, 99);

    TextureHolder holder;
    ASSERT_TRUE(holder.createFromImage(grey, 1, D3DFMT_R8G8B8));
    IDirect3DTexture8* first = holder.texture;
    // A picture that cannot become a bitmap leaves the old texture in place.
    EXPECT_FALSE(holder.createFromImage(oneByte, 1, D3DFMT_R8G8B8));
    EXPECT_EQ(holder.texture, first);
    EXPECT_FALSE(holder.createFromImage(Image{}, 1, D3DFMT_R8G8B8));
    EXPECT_EQ(holder.texture, first);
    // A new texture replaces the old one, which is released.
    ASSERT_TRUE(holder.createFromImage(grey, 1, D3DFMT_R8G8B8));
    EXPECT_EQ(recorder->liveObjects, 1);
    // A failing device leaves the holder empty.
    recorder->failTextureCreation = 1;
    EXPECT_FALSE(holder.createFromImage(grey, 1, D3DFMT_R8G8B8));
    EXPECT_EQ(holder.texture, nullptr);
    EXPECT_EQ(recorder->liveObjects, 0);
    // Moves hand the texture over; destruction releases it once.
    ASSERT_TRUE(holder.createFromImage(grey, 1, D3DFMT_R8G8B8));
    {
        std::vector<TextureHolder> holders;
        holders.push_back(std::move(holder));
        holders.resize(5);  // reallocation moves the holders
        EXPECT_EQ(holder.texture, nullptr);
        EXPECT_NE(holders[0].texture, nullptr);
        EXPECT_EQ(recorder->liveObjects, 1);
    }
    EXPECT_EQ(recorder->liveObjects, 0);
}

TEST_F(TextureHolderTest, ImageRowZeroIsTheBottomOfTheTexture)
{
    test::ScopedRecordingDevice recorder;
    Image image;
    image.bytesPerPixel = 3;
    image.width = 1;
    image.height = 2;
    image.pixels = {255, 0, 0, 0, 0, 255};  // row 0 red, row 1 blue; red first
    TextureHolder holder;
    ASSERT_TRUE(holder.createFromImage(image, 1, D3DFMT_R8G8B8));
    test::MemoryTexture* made = recorder->texture(holder.texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->texel(0, 0, 0, 0) & 0xFFFFFF, 0x0000FFu);  // top row: image row 1
    EXPECT_EQ(made->texel(0, 0, 0, 1) & 0xFFFFFF, 0xFF0000u);  // bottom row: image row 0
    const auto created = recorder->callsNamed("CreateTexture");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[2], 1u);  // the mip levels asked for
}

// A scene with one texture file in a scratch folder; companions are written beside it.
struct SceneFixture {
    ScratchFolder folder;
    AseScene scene;
    std::vector<TextureHolder> normalMaps;
    std::vector<TextureHolder> heightTextures;
    std::string texture;

    explicit SceneFixture(const char* textureName)
    {
        scene.directory = folder.path + "/";
        texture = scene.directory + textureName;
        scene.textureFiles.push_back(texture);
    }
    // Level 0's texel (x, y) of normal map i as 0xRRGGBB.
    DWORD normalTexel(test::RecordingDevice& recorder, size_t i, UINT x = 0, UINT y = 0)
    {
        test::MemoryTexture* made = recorder.texture(normalMaps.at(i).texture);
        return made == nullptr ? 0xDEADBEEF : made->texel(0, 0, x, y) & 0xFFFFFF;
    }
};

using NormalMaps = QuietBoxes;

TEST_F(NormalMaps, CompanionsAreTriedInOrder)
{
    struct Case {
        const char* name;
        const char* texture;               // as listed, below the scene's folder
        std::vector<const char*> present;  // companions written into the scene's folder
        DWORD expected;                    // normal map texel (1, 0) as 0xRRGGBB
    };
    // Ready normal maps are loaded as they are (one grey each); a one-colour height map gives the
    // flat normal; the texture itself has a bright column at x = 2, so its slope shows at x = 1.
    const DWORD flat = 0x7F7FFF;
    const DWORD textureSlope = 0x037F9E;
    const Case cases[] = {
        {"dot3.bmp first", "wall.bmp", {"walldot3.bmp", "walldot3.tga", "wallbump.bmp"}, 0x010101},
        {"dot3.tga when dot3.bmp is missing", "wall.bmp", {"walldot3.tga", "wallbump.bmp"}, 0x030303},
        {"height map when no normal map", "wall.bmp", {"wallbump.bmp"}, flat},
        {"the texture itself at last", "wall.bmp", {}, textureSlope},
        {"companions beside the scene, not the texture", "maps/wall.bmp", {"walldot3.bmp"}, 0x010101},
    };
    Image wall;
    wall.bytesPerPixel = 3;
    wall.width = 5;
    wall.height = 1;
    wall.pixels.assign(15, 0);
    wall.pixels[6] = wall.pixels[7] = wall.pixels[8] = 255;
    for (const Case& c : cases) {
        test::ScopedRecordingDevice recorder;
        SceneFixture fixture(c.texture);
        fixture.folder.write(c.texture, wall.toBitmapFile());
        for (const char* name : c.present) {
            std::string file = name;
            BYTE v = file == "walldot3.bmp" ? 1 : 3;
            if (file.compare(file.size() - 4, 4, ".tga") == 0) {
                fixture.folder.write(name, tgaFile(2, 2, 2, 24, Bytes(12, v)));
            } else {
                fixture.folder.write(name, solidBmp(2, 2, v, v, v));
            }
        }
        ASSERT_TRUE(buildNormalMaps(fixture.scene, 0, 0, 1.0f, &fixture.normalMaps)) << c.name;
        ASSERT_EQ(fixture.normalMaps.size(), 1u);
        EXPECT_EQ(fixture.normalTexel(*recorder, 0, 1, 0), c.expected) << c.name;
    }
}

TEST_F(NormalMaps, HeightMapSlopesReachTheTexture)
{
    test::ScopedRecordingDevice recorder;
    SceneFixture fixture("stone.jpg");  // the texture itself is never read here
    // A bump map with one bright column at x = 2 of 5: slopes at x = 1 and 3.
    Image heights;
    heights.bytesPerPixel = 3;
    heights.width = 5;
    heights.height = 3;
    heights.pixels.assign(45, 0);
    for (int y = 0; y < 3; ++y) {
        for (int c = 0; c < 3; ++c) {
            heights.pixels[(y * 5 + 2) * 3 + c] = 255;
        }
    }
    fixture.folder.write("stonebump.bmp", heights.toBitmapFile());
    ASSERT_TRUE(buildNormalMaps(fixture.scene, 1, 0, 1.0f, &fixture.normalMaps));
    EXPECT_EQ(fixture.normalTexel(*recorder, 0, 1, 1), 0x037F9Eu);  // (3, 127, 158)
    EXPECT_EQ(fixture.normalTexel(*recorder, 0, 3, 1), 0xFB7F9Eu);  // (251, 127, 158)
    EXPECT_EQ(fixture.normalTexel(*recorder, 0, 2, 1), 0x7F7FFFu);
}

TEST_F(NormalMaps, FailuresStopTheStep)
{
    {
        test::ScopedRecordingDevice recorder;
        SceneFixture fixture("gone.bmp");
        englishLanguage = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(buildNormalMaps(fixture.scene, 0, 0, 1.0f, &fixture.normalMaps));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "MessageBox: ERROR: Couldn't create normal map to " + fixture.texture + "\n");
        englishLanguage = false;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(buildHeightTextures(fixture.scene, 0, &fixture.heightTextures));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "MessageBox: ERROR: Nemozem nacitat vyskovu mapu k " + fixture.texture + "\n");
        englishLanguage = true;
    }
    {
        // No extension: false without a message, and the files after it are not looked at.
        test::ScopedRecordingDevice recorder;
        SceneFixture fixture("noextension");
        fixture.scene.textureFiles.push_back(fixture.scene.directory + "later.bmp");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(buildNormalMaps(fixture.scene, 0, 0, 1.0f, &fixture.normalMaps));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(recorder->callsNamed("CreateTexture").empty());
    }
    {
        // No texture files: nothing to do.
        AseScene empty;
        std::vector<TextureHolder> maps, heights;
        EXPECT_TRUE(buildNormalMaps(empty, 0, 0, 1.0f, &maps));
        EXPECT_TRUE(buildHeightTextures(empty, 0, &heights));
        EXPECT_TRUE(maps.empty());
    }
}

TEST_F(NormalMaps, HeightTexturesNeedGreyOrColourPictures)
{
    test::ScopedRecordingDevice recorder;
    {
        SceneFixture fixture("a.bmp");
        fixture.folder.write("abump.tga", tgaFile(2, 1, 1, 24, {40, 50, 60}));
        ASSERT_TRUE(buildHeightTextures(fixture.scene, 1, &fixture.heightTextures));
        test::MemoryTexture* made = recorder->texture(fixture.heightTextures[0].texture);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->texel(0, 0, 0, 0) & 0xFFFFFF, 0x3C3228u);  // blue-first file bytes kept
    }
    {
        // A 32-bit height map makes a normal map but no height texture.
        SceneFixture fixture("b.bmp");
        fixture.folder.write("bbump.tga", tgaFile(2, 1, 1, 32, {1, 2, 3, 4}));
        EXPECT_TRUE(buildNormalMaps(fixture.scene, 1, 0, 1.0f, &fixture.normalMaps));
        EXPECT_FALSE(buildHeightTextures(fixture.scene, 1, &fixture.heightTextures));
    }
}

TEST(NormalizationCubeMap, FaceTexelsPointAlongTheirDirections)
{
    std::vector<Image> faces;
    ASSERT_TRUE(makeNormalizationFaces(64, faces));
    ASSERT_EQ(faces.size(), 6u);
    auto texel = [&](int face, int row, int column) {
        const BYTE* p = faces[face].pixels.data() + (row * 64 + column) * 3;
        return Bytes{p[0], p[1], p[2]};
    };
    EXPECT_EQ(texel(0, 32, 32), (Bytes{255, 127, 127}));
    EXPECT_EQ(texel(0, 0, 0), (Bytes{201, 201, 201}));
    EXPECT_EQ(texel(0, 63, 63), (Bytes{202, 54, 54}));
    // Each face's centre points along its axis: -X, +Y, -Y, +Z, -Z.
    EXPECT_EQ(texel(1, 32, 32), (Bytes{0, 127, 127}));
    EXPECT_EQ(texel(2, 32, 32), (Bytes{127, 255, 127}));
    EXPECT_EQ(texel(3, 32, 32), (Bytes{127, 0, 127}));
    EXPECT_EQ(texel(4, 32, 32), (Bytes{127, 127, 255}));
    EXPECT_EQ(texel(5, 32, 32), (Bytes{127, 127, 0}));
    // Row 0 and column 0 lie on the face's edge: on +Z, row 0 is y = +h and column 0 is x = -h.
    EXPECT_EQ(texel(4, 0, 32)[1], 217);  // (0, 1, 1)/sqrt 2: y = 0.707
    EXPECT_EQ(texel(4, 32, 0)[0], 37);   // (-1, 0, 1)/sqrt 2: x = -0.707
    // The last row stops one texel short of the opposite edge: y = h - 63 = -31, not -32.
    float y = -31.0f / std::sqrt(31.0f * 31.0f + 32.0f * 32.0f);
    EXPECT_EQ(texel(4, 63, 32)[1], static_cast<BYTE>((y + 1) * 127.5f));
    for (const Image& face : faces) {
        EXPECT_FALSE(face.bgrOrder);
        EXPECT_EQ(face.bytesPerPixel, 3);
    }
}

TEST(NormalizationCubeMap, EveryEdgeTexelPointsWhereDirect3DLooksUpItsFace)
{
    // Direct3D picks the face by the major axis ma of a direction r and places it at
    // u = (sc / |ma| + 1) / 2, v = (tc / |ma| + 1) / 2 with (ma, sc, tc) per face:
    // +X (rx, -rz, -ry), -X (-rx, rz, -ry), +Y (ry, rx, rz), -Y (-ry, rx, -rz), +Z (rz, rx, -ry),
    // -Z (-rz, -rx, -ry). Row i, column j of an n-texel face therefore holds the direction
    // major * n/2 + s * (j - n/2) + t * (i - n/2), with s and t the axes sc and tc read along.
    struct Face {
        float major[3], s[3], t[3];
    };
    const Face table[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    constexpr int edge = 64;
    constexpr float h = edge / 2.0f;
    std::vector<Image> faces;
    ASSERT_TRUE(makeNormalizationFaces(edge, faces));
    ASSERT_EQ(faces.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        int wrong = 0;
        for (int i = 0; i < edge; ++i) {
            for (int j = 0; j < edge; ++j) {
                // Only the border: the mirror images of a face agree along its middle lines.
                if (i != 0 && i != edge - 1 && j != 0 && j != edge - 1) {
                    continue;
                }
                float d[3];
                for (int c = 0; c < 3; ++c) {
                    d[c] = table[f].major[c] * h + table[f].s[c] * (j - h) + table[f].t[c] * (i - h);
                }
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const BYTE* texel = faces[f].pixels.data() + (static_cast<size_t>(i) * edge + j) * 3;
                for (int c = 0; c < 3; ++c) {
                    const float expected = (d[c] / length + 1) * 127.5f;
                    if (std::abs(texel[c] - expected) > 1.0f && wrong++ < 3) {
                        ADD_FAILURE() << "face " << f << " row " << i << " column " << j << " channel " << c << ": "
                                      << int{texel[c]} << ", expected " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "face " << f;
    }
}

TEST(NormalizationCubeMap, FileBlockLayout)
{
    std::vector<Image> faces;
    ASSERT_TRUE(makeNormalizationFaces(64, faces));
    Bytes expectedFace1 = faces[1].pixels;
    Bytes file = normalizationCubeMapFile(faces, 64);
    ASSERT_EQ(file.size(), 73856u);
    auto at = [&](size_t offset) {
        return static_cast<unsigned>(file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
                                     file[offset + 3] << 24);
    };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
    const std::pair<size_t, unsigned> fields[] = {
        {4, 124},  {8, 0x100F}, {12, 64},         {16, 64},     {20, 192},   {24, 0},   {28, 0},
        {76, 32},  {80, 0x40},  {88, 24},         {92, 0xFF0000}, {96, 0xFF00}, {100, 0xFF}, {104, 0},
        {108, 0x8}, {112, 0xFE00},
    };
    for (auto [offset, value] : fields) {
        EXPECT_EQ(at(offset), value) << "offset " << offset;
    }
    for (size_t offset : {32u, 44u, 72u, 84u, 116u, 120u, 124u}) {
        EXPECT_EQ(at(offset), 0u) << "offset " << offset;
    }
    // Face 1 (-X) starts at 128 + 3 x 64 x 64, its texels blue first.
    const size_t face1 = 128 + 3 * 64 * 64;
    EXPECT_EQ(file[face1 + 0], expectedFace1[2]);
    EXPECT_EQ(file[face1 + 2], expectedFace1[0]);
    // +X centre (255, 127, 127) is stored blue first.
    const size_t centre = 128 + (32 * 64 + 32) * 3;
    EXPECT_EQ((Bytes{file[centre], file[centre + 1], file[centre + 2]}), (Bytes{127, 127, 255}));
}

using CubeTextureHolderTest = QuietBoxes;

TEST_F(CubeTextureHolderTest, BuildsTheCubeTextureAndSetsLinearFiltering)
{
    test::ScopedRecordingDevice recorder;
    {
        CubeTextureHolder holder;
        ASSERT_TRUE(holder.buildNormalizationCubeMap(64));
        auto stage0 = [&](D3DTEXTURESTAGESTATETYPE type) { return recorder->stageStates[{0, type}]; };
        EXPECT_EQ(stage0(D3DTSS_MINFILTER), D3DTEXF_LINEAR);
        EXPECT_EQ(stage0(D3DTSS_MAGFILTER), D3DTEXF_LINEAR);
        test::MemoryTexture* made = recorder->texture(holder.cubeTexture);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->cube);
        EXPECT_EQ(made->width, 64u);
        EXPECT_EQ(made->levels[0].size(), 7u);  // a complete chain, 64 to 1
        EXPECT_EQ(made->texel(D3DCUBEMAP_FACE_POSITIVE_X, 0, 32, 32) & 0xFFFFFF, 0xFF7F7Fu);
        EXPECT_EQ(made->texel(D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0) & 0xFFFFFF, 0xC9C9C9u);
        EXPECT_EQ(made->texel(D3DCUBEMAP_FACE_POSITIVE_X, 0, 63, 63) & 0xFFFFFF, 0xCA3636u);
        EXPECT_EQ(made->texel(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, 32, 32) & 0xFFFFFF, 0x7F7F00u);
        EXPECT_EQ(recorder->liveObjects, 1);
    }
    EXPECT_EQ(recorder->liveObjects, 0);
}

TEST_F(CubeTextureHolderTest, FailsQuietlyWithoutCubeTexturesAndLoudlyWhenCreationFails)
{
    test::ScopedRecordingDevice recorder;
    deviceCaps.TextureCaps = 0;
    CubeTextureHolder holder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(holder.buildNormalizationCubeMap(64));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(recorder->calls.empty());

    deviceCaps.TextureCaps = D3DPTEXTURECAPS_CUBEMAP;
    recorder->failTextureCreation = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(holder.buildNormalizationCubeMap(64));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MessageBox: ERROR: Problem pri nahravani cube mapy pre normalizaciu\n");
    EXPECT_EQ(holder.cubeTexture, nullptr);
}

}  // namespace
