// The D3DX texture loader on the real device: a loaded bitmap is drawn with its top row at v = 0.
#include "tests/platform/d3d8/device_fixture.h"
#include "platform/d3dx8.h"
#include "tests/image/image_files.h"

namespace devicetest {
namespace {

struct TexturedVertex {  // 0x142
    float x, y, z;
    DWORD color;
    float u, v;
};

TEST_F(DeviceTest, LoadedBitmapKeepsItsTopRowAtTheTop)
{
    SetUpDevice();
    // 2 x 2, bottom-up: the stored first row (blue) is the bottom, the second (red) the top.
    imagetest::Bytes rows = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    imagetest::Bytes file = imagetest::bmpFile(2, 2, 24, {}, rows);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), 0, 0, 0, 0,
                                                  D3DFMT_R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX, D3DX_FILTER_BOX,
                                                  0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    device->SetTexture(0, texture);
    const std::vector<TexturedVertex> quad = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                                              {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                                              {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                                              {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
    draw(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, quad, D3DPT_TRIANGLESTRIP, 2);
    EXPECT_TRUE(sameColor(color(10, 10), 0xFFFF0000, 4)) << std::hex << color(10, 10);
    EXPECT_TRUE(sameColor(color(10, 54), 0xFF0000FF, 4)) << std::hex << color(10, 54);
    device->SetTexture(0, nullptr);
    texture->Release();
}

}  // namespace
}  // namespace devicetest
