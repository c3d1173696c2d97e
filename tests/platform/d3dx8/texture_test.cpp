// The D3DX texture loaders on the recording device: sizes, formats, mip chains, orientation,
// DDS files (2D and cube), colour keys and refusals.
#include "platform/d3dx8.h"
#include "platform/d3dx8/texture_image.h"
#include "tests/image/image_files.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace imagetest;

namespace {

// A 24-bit bottom-up bitmap whose texel (x, y) counted from the top is texels[y * width + x],
// given as 0xRRGGBB.
Bytes bmpOf(int width, int height, const std::vector<DWORD>& texels)
{
    size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    Bytes rows(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        BYTE* row = rows.data() + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            DWORD t = texels[y * width + x];
            row[x * 3] = static_cast<BYTE>(t);
            row[x * 3 + 1] = static_cast<BYTE>(t >> 8);
            row[x * 3 + 2] = static_cast<BYTE>(t >> 16);
        }
    }
    return bmpFile(width, height, 24, {}, rows);
}

struct Loaded {
    HRESULT result = E_FAIL;
    IDirect3DTexture8* texture = nullptr;
    test::MemoryTexture* memory = nullptr;
};

Loaded load(test::RecordingDevice& device, const Bytes& file, UINT mipLevels = 0, D3DFORMAT format = D3DFMT_R8G8B8,
            D3DCOLOR colorKey = 0, UINT width = 0, UINT height = 0)
{
    Loaded loaded;
    loaded.result = D3DXCreateTextureFromFileInMemoryEx(&device, file.data(), static_cast<UINT>(file.size()), width,
                                                        height, mipLevels, 0, format, D3DPOOL_DEFAULT,
                                                        D3DX_FILTER_BOX, D3DX_FILTER_BOX, colorKey, nullptr,
                                                        nullptr, &loaded.texture);
    loaded.memory = loaded.texture != nullptr ? device.texture(loaded.texture) : nullptr;
    return loaded;
}

TEST(D3dxTextures, MipChainsAreBoxFilteredHalves)
{
    test::RecordingDevice device;
    // 4 x 2: the left 2 x 2 block averages to (20, 40, 60), the right one to (101, 0, 255).
    std::vector<DWORD> texels = {0x0A1E32, 0x1E3246, 0x640000, 0x6600FF,
                                 0x1E3246, 0x0A1E32, 0x640000, 0x6600FF};
    Loaded l = load(device, bmpOf(4, 2, texels));
    ASSERT_EQ(l.result, D3D_OK);
    ASSERT_NE(l.memory, nullptr);
    EXPECT_EQ(l.texture->GetLevelCount(), 3u);
    EXPECT_EQ(l.memory->texel(0, 0, 3, 1), 0xFF6600FFu);  // opaque: no alpha in the file
    EXPECT_EQ(l.memory->texel(0, 1, 0, 0), 0xFF14283Cu);
    EXPECT_EQ(l.memory->texel(0, 1, 1, 0), 0xFF650080u);  // (100 + 102) / 2 = 101; 127.5 rounds up
    EXPECT_EQ(l.memory->texel(0, 2, 0, 0), 0xFF3D145Eu);  // (20 + 101) / 2 rounds to 61
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(l.texture->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    l.texture->Release();

    // Odd sizes: 3 x 3 halves to 1 x 1, the mean of all nine texels.
    std::vector<DWORD> nine = {0, 0, 0, 0, 0x900000, 0, 0, 0, 0};
    l = load(device, bmpOf(3, 3, nine));
    ASSERT_EQ(l.result, D3D_OK);
    EXPECT_EQ(l.texture->GetLevelCount(), 2u);
    EXPECT_EQ(l.memory->texel(0, 1, 0, 0), 0xFF100000u);
    l.texture->Release();
    EXPECT_EQ(device.liveObjects, 0);
}

// Every target texel is the rounded mean of the source block it covers, for exact halves and for
// other ratios alike.
TEST(D3dxTextures, BoxFilterAveragesTheCoveredBlock)
{
    kx::Picture source;
    source.width = 12;
    source.height = 6;
    unsigned seed = 12345;
    for (int i = 0; i < 72; ++i) {
        seed = seed * 1103515245u + 12345u;
        source.texels.push_back(seed);
    }
    struct Case {
        UINT width, height;
    };
    for (Case c : {Case{6, 3}, Case{4, 2}, Case{5, 4}, Case{1, 1}, Case{12, 3}}) {
        kx::Picture result = kx::boxResize(source, c.width, c.height);
        for (UINT y = 0; y < c.height; ++y) {
            for (UINT x = 0; x < c.width; ++x) {
                UINT x0 = x * 12 / c.width, x1 = std::max(x0 + 1, (x + 1) * 12 / c.width);
                UINT y0 = y * 6 / c.height, y1 = std::max(y0 + 1, (y + 1) * 6 / c.height);
                DWORD expected = 0;
                for (int shift = 24; shift >= 0; shift -= 8) {
                    unsigned sum = 0;
                    for (UINT sy = y0; sy < y1; ++sy) {
                        for (UINT sx = x0; sx < x1; ++sx) {
                            sum += (source.texels[sy * 12 + sx] >> shift) & 0xFF;
                        }
                    }
                    unsigned count = (x1 - x0) * (y1 - y0);
                    expected = expected << 8 | (sum + count / 2) / count;
                }
                ASSERT_EQ(result.texels[y * c.width + x], expected) << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(D3dxTextures, LevelCountsAndFormats)
{
    struct Case {
        const char* name;
        UINT mipLevels;
        D3DFORMAT format;
        D3DCOLOR colorKey;
        UINT levels;
        D3DFORMAT created;
    };
    const Case cases[] = {
        {"0 is the full chain", 0, D3DFMT_R8G8B8, 0, 4, D3DFMT_X8R8G8B8},
        {"D3DX_DEFAULT is the full chain", D3DX_DEFAULT, D3DFMT_R8G8B8, 0, 4, D3DFMT_X8R8G8B8},
        {"two levels", 2, D3DFMT_X8R8G8B8, 0, 2, D3DFMT_X8R8G8B8},
        {"more levels than the chain has", 10, D3DFMT_A8R8G8B8, 0, 4, D3DFMT_A8R8G8B8},
        {"a format of no meaning, opaque file", 1, static_cast<D3DFORMAT>(3), 0, 1, D3DFMT_X8R8G8B8},
        {"a format of no meaning, colour key", 1, static_cast<D3DFORMAT>(3), 0xFF000000, 1, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        test::RecordingDevice device;
        Loaded l = load(device, bmpOf(8, 2, std::vector<DWORD>(16, 0x123456)), c.mipLevels, c.format, c.colorKey);
        ASSERT_EQ(l.result, D3D_OK) << c.name;
        auto created = device.callsNamed("CreateTexture");
        ASSERT_EQ(created.size(), 1u) << c.name;
        EXPECT_EQ(created[0].args, (std::vector<DWORD>{8, 2, c.levels, 0, c.created, D3DPOOL_DEFAULT})) << c.name;
        l.texture->Release();
    }
}

TEST(D3dxTextures, ColorKeyTexelsBecomeTransparentBlack)
{
    test::RecordingDevice device;
    Loaded l = load(device, bmpOf(2, 1, {0x000000, 0x102030}), 1, D3DFMT_A8R8G8B8, 0xFF000000);
    ASSERT_EQ(l.result, D3D_OK);
    EXPECT_EQ(l.memory->texel(0, 0, 0, 0), 0x00000000u);
    EXPECT_EQ(l.memory->texel(0, 0, 1, 0), 0xFF102030u);
    l.texture->Release();
}

TEST(D3dxTextures, SizesFromTheCallerAndTheDevice)
{
    test::RecordingDevice device;
    std::vector<DWORD> texels(16, 0x000000);
    texels[0] = 0xFF0000;
    // An explicit size scales the picture with the box filter.
    Loaded l = load(device, bmpOf(4, 4, texels), 1, D3DFMT_R8G8B8, 0, 2, 2);
    ASSERT_EQ(l.result, D3D_OK);
    EXPECT_EQ(l.memory->width, 2u);
    EXPECT_EQ(l.memory->texel(0, 0, 0, 0), 0xFF400000u);  // 255 / 4 rounded
    l.texture->Release();
    // A picture larger than the device holds is halved until it fits.
    device.caps.MaxTextureWidth = 2;
    l = load(device, bmpOf(8, 4, std::vector<DWORD>(32, 0x808080)));
    ASSERT_EQ(l.result, D3D_OK);
    EXPECT_EQ(l.memory->width, 2u);
    EXPECT_EQ(l.memory->height, 1u);
    l.texture->Release();
}

// The same picture as bottom-up and top-down TGA, run-length TGA and PNG: row 0 of level 0 is
// always the picture's top row.
TEST(D3dxTextures, EveryFormatPutsTheTopRowFirst)
{
    std::string folder = realData("images/tga/pillow_common");
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "no real test data at " << folder;
    }
    test::RecordingDevice device;
    Loaded reference = load(device, readFileBytes(folder + "/200x32_rgba.png"), 1, D3DFMT_A8R8G8B8);
    ASSERT_EQ(reference.result, D3D_OK);
    for (const char* name : {"200x32_rgba_bl_raw.tga", "200x32_rgba_tl_raw.tga", "200x32_rgba_bl_rle.tga",
                             "200x32_rgba_tl_rle.tga"}) {
        Loaded l = load(device, readFileBytes(folder + "/" + name), 1, D3DFMT_A8R8G8B8);
        ASSERT_EQ(l.result, D3D_OK) << name;
        ASSERT_EQ(l.memory->width, 200u);
        ASSERT_EQ(l.memory->height, 32u);
        EXPECT_EQ(l.memory->levels[0][0], reference.memory->levels[0][0]) << name;
        l.texture->Release();
    }
    reference.texture->Release();

    // A bottom-up bitmap: its last stored row is the top.
    Loaded bmp = load(device, bmpOf(1, 2, {0xFF0000, 0x0000FF}), 1);
    ASSERT_EQ(bmp.result, D3D_OK);
    EXPECT_EQ(bmp.memory->texel(0, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(bmp.memory->texel(0, 0, 0, 1), 0xFF0000FFu);
    bmp.texture->Release();
}

TEST(D3dxTextures, JpegFromFile)
{
    std::string path = realData("images/jpeg/pillow_hopper.jpg");
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "no real test data";
    }
    test::RecordingDevice device;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(&device, path.c_str(), 0, 0, 0, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
                                           D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture),
              D3D_OK);
    test::MemoryTexture* memory = device.texture(texture);
    EXPECT_EQ(memory->width, 128u);
    EXPECT_EQ(texture->GetLevelCount(), 8u);
    texture->Release();
    EXPECT_NE(D3DXCreateTextureFromFileExA(&device, "/nonexistent/x.bmp", 0, 0, 0, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
                                           D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(texture, nullptr);
}

// A DDS file header for uncompressed texels.
Bytes ddsHeader(UINT width, UINT height, DWORD formatFlags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a,
                DWORD caps2 = 0, DWORD mipCount = 0)
{
    Bytes h(128, 0);
    h[0] = 'D';
    h[1] = 'D';
    h[2] = 'S';
    h[3] = ' ';
    put32(h, 4, 124);
    put32(h, 8, 0x100F | (mipCount != 0 ? 0x20000 : 0));
    put32(h, 12, height);
    put32(h, 16, width);
    put32(h, 28, mipCount);
    put32(h, 76, 32);
    put32(h, 80, formatFlags);
    put32(h, 88, bits);
    put32(h, 92, r);
    put32(h, 96, g);
    put32(h, 100, b);
    put32(h, 104, a);
    put32(h, 108, 0x8);
    put32(h, 112, caps2);
    return h;
}

TEST(D3dxDds, TexelMasksOfTwoDimensionalFiles)
{
    struct Case {
        const char* name;
        Bytes header;
        Bytes texel;
        DWORD expected;
        bool hasAlpha;
    };
    const Case cases[] = {
        {"24-bit RGB", ddsHeader(1, 1, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), {0x30, 0x20, 0x10}, 0xFF102030, false},
        {"32-bit ARGB", ddsHeader(1, 1, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {0x30, 0x20, 0x10, 0x80},
         0x80102030, true},
        {"32-bit ABGR", ddsHeader(1, 1, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), {0x30, 0x20, 0x10, 0x80},
         0x80302010, true},
        {"16-bit 565", ddsHeader(1, 1, 0x40, 16, 0xF800, 0x07E0, 0x001F, 0), {0x1F, 0xF8}, 0xFFFF00FF, false},
        {"8-bit luminance", ddsHeader(1, 1, 0x20000, 8, 0xFF, 0, 0, 0), {0x42}, 0xFF424242, false},
    };
    for (const Case& c : cases) {
        Bytes file = c.header;
        file.insert(file.end(), c.texel.begin(), c.texel.end());
        std::vector<kx::Picture> faces;
        bool cube = true;
        ASSERT_TRUE(kx::decodeDds(file.data(), file.size(), faces, cube)) << c.name;
        EXPECT_FALSE(cube);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0].texels[0], c.expected) << c.name;
        EXPECT_EQ(faces[0].hasAlpha, c.hasAlpha) << c.name;
    }
}

// The colour of face f in cubeFile: blue f + 1, green 10 (f + 1), red 20 (f + 1).
DWORD faceColour(UINT f) { return 0xFF000000u | (20 * (f + 1)) << 16 | (10 * (f + 1)) << 8 | (f + 1); }

// Six faces of edge x edge texels, each of its face colour.
Bytes cubeFile(int edge, DWORD caps2 = 0xFE00)
{
    Bytes file = ddsHeader(edge, edge, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, caps2);
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < edge * edge; ++i) {
            file.push_back(static_cast<BYTE>(f + 1));
            file.push_back(static_cast<BYTE>(10 * (f + 1)));
            file.push_back(static_cast<BYTE>(20 * (f + 1)));
        }
    }
    return file;
}

TEST(D3dxDds, CubeMapsFillEveryFaceAndLevel)
{
    test::RecordingDevice device;
    Bytes file = cubeFile(4);
    file[128 + 3 * 4 * 4 * 0 + 0] = 0xFF;  // +X texel (0, 0): blue 255, the first stored texel
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(&device, file.data(), static_cast<UINT>(file.size()), 0,
                                                      D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
                                                      D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0xFF000000, nullptr, nullptr,
                                                      &cube),
              D3D_OK);
    test::MemoryTexture* memory = device.texture(cube);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(memory->cube);
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    auto created = device.callsNamed("CreateCubeTexture");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[0], 4u);
    EXPECT_EQ(created[0].args[1], 3u);
    EXPECT_EQ(memory->texel(D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0), 0xFF140AFFu);
    for (UINT f = 1; f < 6; ++f) {
        EXPECT_EQ(memory->texel(f, 0, 3, 3), faceColour(f)) << "face " << f;
        EXPECT_EQ(memory->texel(f, 2, 0, 0), faceColour(f)) << "face " << f;
    }
    // The +X top level has one bright texel: level 1 texel (0, 0) averages it with three others.
    EXPECT_EQ(memory->texel(D3DCUBEMAP_FACE_POSITIVE_X, 1, 0, 0), 0xFF140A41u);
    cube->Release();
    EXPECT_EQ(device.liveObjects, 0);
}

TEST(D3dxDds, RefusesWhatItCannotRead)
{
    Bytes compressed = ddsHeader(4, 4, 0x4, 0, 0, 0, 0, 0);
    put32(compressed, 84, 0x31545844);  // "DXT1"
    compressed.resize(128 + 8, 0);
    Bytes partialCube = cubeFile(2, 0x200 | 0x400 | 0x800);
    Bytes shortCube = cubeFile(2);
    shortCube.resize(shortCube.size() - 1);
    Bytes volume = cubeFile(2, 0x200000);
    Bytes hugeMips = ddsHeader(2, 2, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0xFFFFFFFF);
    hugeMips.resize(hugeMips.size() + 12, 0);
    Bytes badSize = cubeFile(2);
    put32(badSize, 4, 100);
    Bytes hugeEdge = ddsHeader(0x7FFFFFFF, 0x7FFFFFFF, 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    struct Case {
        const char* name;
        const Bytes* file;
    };
    const Case cases[] = {
        {"compressed", &compressed}, {"three faces", &partialCube}, {"one byte short", &shortCube},
        {"volume", &volume},         {"more mips than the chain", &hugeMips}, {"header size", &badSize},
        {"huge edge", &hugeEdge},
    };
    test::RecordingDevice device;
    for (const Case& c : cases) {
        std::vector<kx::Picture> faces;
        bool cube = false;
        EXPECT_FALSE(kx::decodeDds(c.file->data(), c.file->size(), faces, cube)) << c.name;
        IDirect3DCubeTexture8* texture = reinterpret_cast<IDirect3DCubeTexture8*>(1);
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(&device, c.file->data(), static_cast<UINT>(c.file->size()),
                                                          0, D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
                                                          D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr,
                                                          &texture),
                  D3DXERR_INVALIDDATA)
            << c.name;
        EXPECT_EQ(texture, nullptr) << c.name;
    }
    // A 2D DDS file is no cube map; a cube map loads as a 2D texture from its first face.
    Bytes flat = ddsHeader(1, 1, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    for (BYTE b : {1, 2, 3}) {
        flat.push_back(b);
    }
    IDirect3DCubeTexture8* cube = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(&device, flat.data(), static_cast<UINT>(flat.size()), 0, 0, 0,
                                                      D3DFMT_R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX,
                                                      D3DX_FILTER_BOX, 0, nullptr, nullptr, &cube),
              D3DXERR_INVALIDDATA);
    Loaded l = load(device, cubeFile(2), 1);
    ASSERT_EQ(l.result, D3D_OK);
    EXPECT_EQ(l.memory->texel(0, 0, 1, 1), faceColour(0));
    l.texture->Release();
    // Device failures come back as they are.
    device.failTextureCreation = 1;
    Bytes six = cubeFile(2);
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(&device, six.data(), static_cast<UINT>(six.size()), 0, 0, 0,
                                                      D3DFMT_R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX,
                                                      D3DX_FILTER_BOX, 0, nullptr, nullptr, &cube),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device.liveObjects, 0);
}

TEST(D3dxTextures, RefusesDamagedFiles)
{
    test::RecordingDevice device;
    Bytes good = bmpOf(2, 2, {1, 2, 3, 4});
    Bytes oddDepth = good;
    put16(oddDepth, 28, 7);
    Bytes noise(300, 0x5A);
    Bytes empty;
    for (const Bytes* file : {&oddDepth, &noise, &empty}) {
        Loaded l = load(device, *file);
        EXPECT_TRUE(FAILED(l.result));
        EXPECT_EQ(l.texture, nullptr);
    }
    for (const Bytes* file : {&oddDepth, &noise}) {
        Loaded l = load(device, *file);
        EXPECT_EQ(l.result, D3DXERR_INVALIDDATA);
        EXPECT_EQ(l.texture, nullptr);
    }
    device.failTextureCreation = 1;
    Loaded l = load(device, good);
    EXPECT_EQ(l.result, D3DERR_INVALIDCALL);
    EXPECT_EQ(l.texture, nullptr);
    EXPECT_EQ(device.liveObjects, 0);
}

}  // namespace
