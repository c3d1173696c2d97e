// Depth tests and writes, the coplanar ZBIAS pass, stencil operations and their 8-bit wrap,
// depth-fail counting of a closed volume, two-sided stencil, colour write masks and blending,
// the occlusion query, and passes that write only the stencil.
#include "device_fixture.h"

namespace devicetest {
namespace {

const DWORD kWhite = 0xFFFFFFFF;

std::vector<ColorVertex> fullScreen(float z, DWORD color) { return rectangle(-1, 1, 1, -1, z, color); }

TEST_F(DeviceTest, DepthFunctionAndWritesDecide)
{
    SetUpDevice();
    struct Case {
        DWORD func;
        float secondZ;
        bool write;
        bool secondWins;
        float storedDepth;
    };
    const Case cases[] = {
        {D3DCMP_LESS, 0.25f, true, true, 0.25f},     {D3DCMP_LESS, 0.5f, true, false, 0.5f},
        {D3DCMP_LESSEQUAL, 0.5f, true, true, 0.5f},  {D3DCMP_GREATER, 0.75f, true, true, 0.75f},
        {D3DCMP_LESS, 0.25f, false, true, 0.5f},     {D3DCMP_NEVER, 0.25f, true, false, 0.5f},
        {D3DCMP_ALWAYS, 0.9f, true, true, 0.9f},     {D3DCMP_EQUAL, 0.5f, true, true, 0.5f},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        draw(kColorFormat, fullScreen(0.5f, 0xFF0000FF), D3DPT_TRIANGLELIST, 2);
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        device->SetRenderState(D3DRS_ZWRITEENABLE, c.write);
        draw(kColorFormat, fullScreen(c.secondZ, 0xFF00FF00), D3DPT_TRIANGLELIST, 2);
        EXPECT_TRUE(sameColor(color(10, 10), c.secondWins ? 0xFF00FF00 : 0xFF0000FF)) << "func " << c.func;
        EXPECT_NEAR(depths()[10 * kSize + 10], c.storedDepth, 1e-5f) << "func " << c.func;
    }
    // ZENABLE FALSE: neither tested nor written.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    draw(kColorFormat, fullScreen(0.1f, kWhite), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(10, 10), kWhite));
}

TEST_F(DeviceTest, ZBiasedCoplanarPassCoversTheFirstPassExactly)
{
    SetUpDevice();
    D3DMATRIX projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.1f, 0}}};  // perspective-like
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // A slanted triangle, so depth varies across it and every pixel's depth is not a round number.
    const std::vector<ColorVertex> first = {{-0.8f, 0.9f, 0.6f, 0xFF0000FF}, {0.9f, 0.7f, 2.4f, 0xFF0000FF},
                                            {-0.5f, -0.9f, 1.3f, 0xFF0000FF}};
    std::vector<ColorVertex> second = first;
    for (ColorVertex& v : second) {
        v.color = 0xFF00FF00;
    }
    draw(kColorFormat, first, D3DPT_TRIANGLELIST, 1);
    const std::vector<DWORD> before = colors();
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZBIAS, 2);
    draw(kColorFormat, second, D3DPT_TRIANGLELIST, 1);
    const std::vector<DWORD> after = colors();
    int covered = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (before[i] == 0xFF0000FF) {
            EXPECT_EQ(after[i], 0xFF00FF00u) << "pixel " << i;
            ++covered;
        } else {
            EXPECT_EQ(after[i], before[i]) << "pixel " << i;
        }
    }
    EXPECT_GT(covered, 500);
    // Without the bias and with LESS, the second pass loses everywhere.
    device->SetRenderState(D3DRS_ZBIAS, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    draw(kColorFormat, first, D3DPT_TRIANGLELIST, 1);
    EXPECT_EQ(colors(), after);
}

TEST_F(DeviceTest, StencilOperationsWrapWithinEightBits)
{
    SetUpDevice();
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    struct Case {
        DWORD op;
        int start, passes, expected;
    };
    const Case cases[] = {
        {D3DSTENCILOP_DECR, 128, 127, 1},   {D3DSTENCILOP_DECR, 128, 129, 255}, {D3DSTENCILOP_INCR, 250, 10, 4},
        {D3DSTENCILOP_INCRSAT, 250, 10, 255}, {D3DSTENCILOP_DECRSAT, 3, 10, 0},  {D3DSTENCILOP_INVERT, 0x0F, 1, 0xF0},
        {D3DSTENCILOP_ZERO, 77, 1, 0},       {D3DSTENCILOP_REPLACE, 0, 1, 42},   {D3DSTENCILOP_KEEP, 9, 3, 9},
    };
    device->SetRenderState(D3DRS_STENCILREF, 42);
    // One buffer of many stacked triangles over the top-left corner: one draw, `passes` increments.
    std::vector<ColorVertex> stack;
    for (int i = 0; i < 129; ++i) {
        for (const ColorVertex& v : {ColorVertex{-1, 1, 0.5f, kWhite}, {-0.5f, 1, 0.5f, kWhite}, {-1, 0.5f, 0.5f, kWhite}}) {
            stack.push_back(v);
        }
    }
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, static_cast<DWORD>(c.start));
        device->SetRenderState(D3DRS_STENCILPASS, c.op);
        draw(kColorFormat, stack, D3DPT_TRIANGLELIST, static_cast<UINT>(c.passes));
        const std::vector<BYTE> s = stencils();
        EXPECT_EQ(s[kSize + 1], c.expected) << "op " << c.op << " from " << c.start;
        EXPECT_EQ(s[kSize * kSize - 1], c.start) << "outside the triangles";
    }
    // The test compares with the reference through the mask.
    device->Clear(0, nullptr, D3DCLEAR_STENCIL | D3DCLEAR_TARGET, 0xFF000000, 1, 128);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 129);
    device->SetRenderState(D3DRS_STENCILMASK, 0xFE);
    draw(kColorFormat, fullScreen(0.5f, kWhite), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(5, 5), kWhite));
    device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    draw(kColorFormat, fullScreen(0.5f, kWhite), D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(sameColor(color(5, 5), 0xFF000000));
}

TEST_F(DeviceTest, DepthFailCountingLeavesTheOutsideAt128)
{
    SetUpDevice();
    // Scene depth: a wall at 0.5 on the left half, nothing (1.0) on the right half.
    draw(kColorFormat, rectangle(-1, 1, 0, -1, 0.5f, 0xFF808080), D3DPT_TRIANGLELIST, 2);
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 128);
    // A closed box from depth 0.3 to 0.7 over the centre, seen end-on: front face (CW on screen)
    // and back face (CCW), each a square, plus sides that are edge-on and cover nothing.
    const float x0 = -0.5f, x1 = 0.5f, y0 = 0.5f, y1 = -0.5f;
    const std::vector<ColorVertex> front = {{x0, y0, 0.3f, kWhite}, {x1, y0, 0.3f, kWhite}, {x0, y1, 0.3f, kWhite},
                                            {x1, y0, 0.3f, kWhite}, {x1, y1, 0.3f, kWhite}, {x0, y1, 0.3f, kWhite}};
    const std::vector<ColorVertex> back = {{x0, y0, 0.7f, kWhite}, {x0, y1, 0.7f, kWhite}, {x1, y0, 0.7f, kWhite},
                                           {x1, y0, 0.7f, kWhite}, {x0, y1, 0.7f, kWhite}, {x1, y1, 0.7f, kWhite}};
    std::vector<ColorVertex> volume = front;
    volume.insert(volume.end(), back.begin(), back.end());
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    // Back faces increment where the depth test fails, front faces decrement.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    draw(kColorFormat, volume, D3DPT_TRIANGLELIST, 4);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
    draw(kColorFormat, volume, D3DPT_TRIANGLELIST, 4);
    const std::vector<BYTE> s = stencils();
    const std::vector<DWORD> c = colors();
    // Inside the box where the wall (0.5) lies within it: shadowed, 129. Right half inside the
    // box's outline: the scene is behind the volume, both faces pass, 128. Outside: 128.
    EXPECT_EQ(s[32 * kSize + 20], 129);
    EXPECT_EQ(s[32 * kSize + 44], 128);
    EXPECT_EQ(s[5 * kSize + 5], 128);
    EXPECT_EQ(s[5 * kSize + 60], 128);
    EXPECT_TRUE(sameColor(c[32 * kSize + 20], 0xFF808080)) << "COLORWRITEENABLE 0 leaves the colours";
    EXPECT_TRUE(sameColor(c[32 * kSize + 44], 0xFF000000));
}

// The same rectangle turning the other way on screen.
std::vector<ColorVertex> reversed(std::vector<ColorVertex> v)
{
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        std::swap(v[i + 1], v[i + 2]);
    }
    return v;
}

TEST_F(DeviceTest, TwoSidedStencilGivesEachWindingItsOwnStates)
{
    SetUpDevice();
    struct Default {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    for (const Default& d : {Default{D3DRS_TWOSIDEDSTENCILMODE, FALSE}, {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
                             {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
                             {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS}}) {
        DWORD value = 0;
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK);
        EXPECT_EQ(value, d.value) << "default of state " << d.state;
    }
    // Clockwise on the left half, counter-clockwise on the right, drawn in one call, unculled.
    std::vector<ColorVertex> both = rectangle(-1, 1, 0, -1, 0.5f, kWhite);
    const std::vector<ColorVertex> right = reversed(rectangle(0, 1, 1, -1, 0.5f, kWhite));
    both.insert(both.end(), right.begin(), right.end());
    struct Case {
        const char* what;
        BOOL twoSided;
        DWORD zfunc, func, fail, zfail, pass, ccwFunc, ccwFail, ccwZfail, ccwPass;
        int left, right;
    };
    const DWORD K = D3DSTENCILOP_KEEP;
    const Case cases[] = {
        {"pass ops apart", TRUE, D3DCMP_ALWAYS, D3DCMP_ALWAYS, K, K, D3DSTENCILOP_INCR, D3DCMP_ALWAYS, K, K,
         D3DSTENCILOP_DECR, 129, 127},
        {"mode off: CCW states unused", FALSE, D3DCMP_ALWAYS, D3DCMP_ALWAYS, K, K, D3DSTENCILOP_INCR, D3DCMP_ALWAYS, K,
         K, D3DSTENCILOP_DECR, 129, 129},
        {"functions apart", TRUE, D3DCMP_ALWAYS, D3DCMP_ALWAYS, D3DSTENCILOP_ZERO, K, K, D3DCMP_NEVER,
         D3DSTENCILOP_ZERO, K, D3DSTENCILOP_INCR, 128, 0},
        {"depth-fail ops apart", TRUE, D3DCMP_NEVER, D3DCMP_ALWAYS, K, D3DSTENCILOP_REPLACE, K, D3DCMP_ALWAYS, K,
         D3DSTENCILOP_INVERT, K, 42, 127},
        // Only the clockwise faces' depth-fail operation changes, as between the two passes of
        // depth-fail counting: nothing of the last draw's may stay.
        {"clockwise depth-fail op alone changed", TRUE, D3DCMP_NEVER, D3DCMP_ALWAYS, K, D3DSTENCILOP_INCR, K,
         D3DCMP_ALWAYS, K, D3DSTENCILOP_INVERT, K, 129, 127},
    };
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILREF, 42);
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, 0, 1, 128);
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, c.twoSided);
        device->SetRenderState(D3DRS_ZFUNC, c.zfunc);
        device->SetRenderState(D3DRS_STENCILFUNC, c.func);
        device->SetRenderState(D3DRS_STENCILFAIL, c.fail);
        device->SetRenderState(D3DRS_STENCILZFAIL, c.zfail);
        device->SetRenderState(D3DRS_STENCILPASS, c.pass);
        device->SetRenderState(D3DRS_CCW_STENCILFUNC, c.ccwFunc);
        device->SetRenderState(D3DRS_CCW_STENCILFAIL, c.ccwFail);
        device->SetRenderState(D3DRS_CCW_STENCILZFAIL, c.ccwZfail);
        device->SetRenderState(D3DRS_CCW_STENCILPASS, c.ccwPass);
        draw(kColorFormat, both, D3DPT_TRIANGLELIST, 4);
        const std::vector<BYTE> s = stencils();
        EXPECT_EQ(s[32 * kSize + 10], c.left) << c.what;
        EXPECT_EQ(s[32 * kSize + 50], c.right) << c.what;
    }
    // Back to one set for both faces: the cache must send both faces again.
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 128);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
    draw(kColorFormat, both, D3DPT_TRIANGLELIST, 4);
    const std::vector<BYTE> s = stencils();
    EXPECT_EQ(s[32 * kSize + 10], 127);
    EXPECT_EQ(s[32 * kSize + 50], 127);
    device->Release();
    device = nullptr;

    // A device that reports no two-sided stencil does none.
    setenv("KALVEX_NO_TWO_SIDED_STENCIL", "1", 1);
    SetUpDevice();
    unsetenv("KALVEX_NO_TWO_SIDED_STENCIL");
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 128);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
    draw(kColorFormat, both, D3DPT_TRIANGLELIST, 4);
    const std::vector<BYTE> lowered = stencils();
    EXPECT_EQ(lowered[32 * kSize + 10], 129);
    EXPECT_EQ(lowered[32 * kSize + 50], 129);
}

// Waits for a query that has ended and answers its count.
DWORD countOf(IDirect3DQuery9* query)
{
    DWORD pixels = 0;
    HRESULT result = S_FALSE;
    while ((result = query->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH)) == S_FALSE) {
    }
    EXPECT_EQ(result, S_OK);
    return pixels;
}

TEST_F(DeviceTest, OcclusionQueryCountsThePixelsThatPassed)
{
    SetUpDevice();
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    // A quad on pixel edges, columns 10..29 and rows 8..19: 240 pixels; a wall at depth 0.5 hides
    // its columns 20..29 when the quad lies behind the wall; colour writes off count the same.
    const std::vector<ColorVertex> quad = rectangle(-1 + 10 / 32.0f, 1 - 8 / 32.0f, -1 + 30 / 32.0f, 1 - 20 / 32.0f, 0.75f, kWhite);
    struct Case {
        bool wall;
        DWORD colorWrites;
        DWORD expected;
    };
    for (const Case& c : {Case{false, 0xF, 240}, Case{true, 0xF, 120}, Case{false, 0, 240}}) {
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
        if (c.wall) {
            draw(kColorFormat, rectangle(-1 + 20 / 32.0f, 1, 1, -1, 0.5f, kWhite), D3DPT_TRIANGLELIST, 2);
        }
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.colorWrites);
        ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
        draw(kColorFormat, quad, D3DPT_TRIANGLELIST, 2);
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
        EXPECT_EQ(countOf(query), c.expected) << (c.wall ? "half behind the wall" : "in the open");
        EXPECT_EQ(query->GetData(nullptr, 0, 0), S_OK) << "a ready query answers a poll";
    }
    query->Release();
}

TEST_F(DeviceTest, OcclusionQueryRefusesWhatItCannotDo)
{
    SetUpDevice();
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK) << "the device can count";
    IDirect3DQuery9* other = nullptr;
    EXPECT_EQ(device->CreateQuery(static_cast<D3DQUERYTYPE>(8), &other), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &other), D3D_OK);
    EXPECT_EQ(query->GetType(), D3DQUERYTYPE_OCCLUSION);
    EXPECT_EQ(query->GetDataSize(), sizeof(DWORD));
    DWORD pixels = 12345;
    EXPECT_EQ(query->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL) << "never issued";
    EXPECT_EQ(query->Issue(D3DISSUE_END), D3DERR_INVALIDCALL) << "end without a begin";
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN | D3DISSUE_END), D3DERR_INVALIDCALL);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    EXPECT_EQ(other->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL) << "one query counts at a time";
    EXPECT_EQ(query->GetData(&pixels, sizeof pixels, 0), S_FALSE) << "still counting";
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(query->GetData(&pixels, 2, 0), D3DERR_INVALIDCALL) << "too small for the count";
    EXPECT_EQ(query->GetData(&pixels, sizeof pixels, 0x100), D3DERR_INVALIDCALL) << "unknown flag";
    EXPECT_EQ(countOf(query), 0u) << "nothing drawn";
    // Once it has ended another may count; one released while counting lets the next count.
    ASSERT_EQ(other->Issue(D3DISSUE_BEGIN), D3D_OK);
    other->Release();
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    EXPECT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(countOf(query), 0u);
    query->Release();
}

TEST_F(DeviceTest, BlendsAndMasksColorWrites)
{
    SetUpDevice();
    const DWORD destination = 0xFF4080C0;
    const DWORD source = 0x80FF4000;  // alpha 128
    auto channel = [](DWORD c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; };
    struct Case {
        DWORD src, dst;
    };
    const Case cases[] = {{D3DBLEND_ONE, D3DBLEND_ZERO},           {D3DBLEND_ZERO, D3DBLEND_ONE},
                          {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA},
                          {D3DBLEND_ONE, D3DBLEND_ONE},             {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}};
    auto factor = [&](DWORD blend, int shift) {
        const float sa = channel(source, 24);
        switch (blend) {
        case D3DBLEND_ZERO:
            return 0.0f;
        case D3DBLEND_SRCALPHA:
            return sa;
        case D3DBLEND_INVSRCALPHA:
            return 1 - sa;
        case D3DBLEND_INVDESTCOLOR:
            return 1 - channel(destination, shift);
        case D3DBLEND_DESTCOLOR:
            return channel(destination, shift);
        default:
            return 1.0f;
        }
    };
    // The vertex alpha reaches the blend (stage 0 without a texture would read opaque white).
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, destination, 1, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        draw(kColorFormat, fullScreen(0.5f, source), D3DPT_TRIANGLELIST, 2);
        DWORD expected = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            const float value = channel(source, shift) * factor(c.src, shift) + channel(destination, shift) * factor(c.dst, shift);
            expected |= static_cast<DWORD>(std::min(1.0f, value) * 255 + 0.5f) << shift;
        }
        EXPECT_TRUE(sameColor(color(9, 9), expected)) << c.src << "/" << c.dst << ": " << std::hex << color(9, 9)
                                                      << " expected " << expected;
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    struct Mask {
        DWORD mask, expected;
    };
    for (const Mask& m : {Mask{0, destination}, Mask{D3DCOLORWRITEENABLE_RED, 0xFFFF80C0},
                          Mask{D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE, 0xFF404000}}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, destination, 1, 0);  // Clear ignores the mask
        device->SetRenderState(D3DRS_COLORWRITEENABLE, m.mask);
        draw(kColorFormat, fullScreen(0.5f, source), D3DPT_TRIANGLELIST, 2);
        EXPECT_TRUE(sameColor(color(9, 9), m.expected)) << "mask " << m.mask;
    }
}

// With colour writes off the device links a pixel stage that reads no colour; what still decides
// a fragment must stay: the alpha test keeps its word on the stencil, and colour is back with the
// mask.
TEST_F(DeviceTest, StencilOnlyPassesKeepWhatDecidesAFragment)
{
    SetUpDevice();
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    const DWORD translucent = 0x40FF0000;  // alpha 64: fails the alpha test
    struct Case {
        DWORD colorWrites;
        BOOL alphaTest;
        int stencil;
        DWORD color;
    };
    const DWORD all =
        D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA;
    // In turn, so that each change of the mask alone, and of the test alone, is seen once.
    const Case cases[] = {
        {0, FALSE, 1, 0xFF000000}, {all, FALSE, 1, translucent}, {0, FALSE, 1, 0xFF000000},
        {0, TRUE, 0, 0xFF000000},  {all, TRUE, 0, 0xFF000000},   {all, FALSE, 1, translucent},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1, 0);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.colorWrites);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        draw(kColorFormat, fullScreen(0.5f, translucent), D3DPT_TRIANGLELIST, 2);
        EXPECT_EQ(stencils()[9 * kSize + 9], c.stencil) << "writes " << c.colorWrites << " alpha test " << c.alphaTest;
        EXPECT_EQ(color(9, 9) & 0x00FFFFFF, c.color & 0x00FFFFFF)
            << "writes " << c.colorWrites << " alpha test " << c.alphaTest;
    }
}

}  // namespace
}  // namespace devicetest
