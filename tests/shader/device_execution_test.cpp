// Programs run through the real device's draw path, held against the processor interpreter: each
// vertex of a point list lands on its own pixel, and the back buffer's colour is compared.
// Vertex results are seen through oD0 (each output of a program routed there in turn), pixel
// results through r0's colour channels (the back buffer keeps no alpha).
#include "execution_cases.h"
#include "tests/platform/d3d8/device_fixture.h"
#include "tests/support/shader_interpreter.h"

#include <cstring>
#include <random>
#include <regex>

namespace {

constexpr int kPoints = 256;  // four rows of the 64 x 64 back buffer

// Stream 0: v0..v7 inputs, v15 the point's position.
const DWORD kVertexDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(1, D3DVSDT_FLOAT4), D3DVSD_REG(2, D3DVSDT_FLOAT4),
    D3DVSD_REG(3, D3DVSDT_FLOAT4), D3DVSD_REG(4, D3DVSDT_FLOAT4), D3DVSD_REG(5, D3DVSDT_FLOAT4),
    D3DVSD_REG(6, D3DVSDT_FLOAT4), D3DVSD_REG(7, D3DVSDT_FLOAT4), D3DVSD_REG(15, D3DVSDT_FLOAT4),
    D3DVSD_END(),
};

struct VertexRecord {
    float inputs[8][4];
    float position[4];
};

// Feeds a pixel program: v0 position, v1 v2 colours, v3..v6 texture coordinates 0..3.
const DWORD kFeedDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(1, D3DVSDT_FLOAT4), D3DVSD_REG(2, D3DVSDT_FLOAT4),
    D3DVSD_REG(3, D3DVSDT_FLOAT4), D3DVSD_REG(4, D3DVSDT_FLOAT4), D3DVSD_REG(5, D3DVSDT_FLOAT4),
    D3DVSD_REG(6, D3DVSDT_FLOAT4), D3DVSD_END(),
};
const char kFeedProgram[] = "vs.1.1\nmov oPos, v0\nmov oD0, v1\nmov oD1, v2\nmov oT0, v3\nmov oT1, v4\nmov oT2, v5\n"
                            "mov oT3, v6\n";

struct FeedRecord {
    float position[4];
    float colors[2][4];
    float texCoords[4][4];
};

constexpr DWORD kSentinel = 0xFF123456u;

std::string replaceRegister(const std::string& text, const std::string& name, const std::string& with)
{
    return std::regex_replace(text, std::regex("\\b" + name + "\\b", std::regex::icase), with);
}

class DeviceExecution : public devicetest::DeviceTest {
protected:
    DWORD createVertexShader(const DWORD* declaration, const std::string& text)
    {
        const std::vector<DWORD> code = assemble(text);
        DWORD handle = 0;
        EXPECT_EQ(device->CreateVertexShader(declaration, code.data(), &handle, 0), D3D_OK) << text;
        return handle;
    }
    DWORD createPixelShader(const std::string& text)
    {
        const std::vector<DWORD> code = assemble(text);
        DWORD handle = 0;
        EXPECT_EQ(device->CreatePixelShader(code.data(), &handle), D3D_OK) << text;
        return handle;
    }
    template <class Record>
    void drawPoints(const std::vector<Record>& records, DWORD vertexShader)
    {
        IDirect3DVertexBuffer8* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(records.size() * sizeof(Record));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, records.data(), bytes);
        buffer->Unlock();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kSentinel, 1.0f, 0), D3D_OK);
        device->SetStreamSource(0, buffer, sizeof(Record));
        device->SetVertexShader(vertexShader);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(records.size())), D3D_OK);
        device->EndScene();
        device->SetStreamSource(0, nullptr, 0);
        buffer->Release();
    }
    static void pointPosition(int i, float* position)
    {
        position[0] = devicetest::pixelX(static_cast<float>(i % devicetest::kSize));
        position[1] = devicetest::pixelY(static_cast<float>(i / devicetest::kSize));
        position[2] = 0.5f;
        position[3] = 1.0f;
    }
};

// The colour channels (r, g, b) of a pixel against values 0..1, within 1/255 beyond rounding.
void expectColor(DWORD pixel, const float* expected, const std::string& where)
{
    for (int k = 0; k < 3; ++k) {
        const float got = static_cast<float>((pixel >> (16 - 8 * k)) & 0xFF);
        EXPECT_NEAR(got, std::clamp(expected[k], 0.0f, 1.0f) * 255.0f, 1.0f) << where << " channel " << "rgb"[k];
    }
}

}  // namespace

TEST_F(DeviceExecution, VertexProgramsAgreeWithTheInterpreter)
{
    SetUpDevice();
    const DWORD passColor = createPixelShader("ps.1.1\nmov r0, v0\n");
    device->SetPixelShader(passColor);
    std::mt19937 random(4321);
    static const char* const outputs[] = {"oD0", "oD1", "oT0", "oT1", "oT2", "oT3", "oT4", "oT5", "oT6", "oT7"};
    std::vector<VertexCase> cases = vertexCases();
    for (const VertexCase& c : realVertexCases()) {
        cases.push_back(c);
    }
    for (const VertexCase& c : cases) {
        // Each output the program writes is routed to oD0 in turn; the position goes to r10 and
        // the point is placed by v15.
        for (const char* output : outputs) {
            if (!std::regex_search(c.text, std::regex(std::string("\\b") + output + "\\b", std::regex::icase))) {
                continue;
            }
            std::string text = replaceRegister(c.text, "oPos", "r10");
            if (std::string(output) != "oD0") {
                text = replaceRegister(text, "oD0", "r11");
                text = replaceRegister(text, output, "oD0");
            }
            text += "\nmov oPos, v15\n";
            SCOPED_TRACE(c.name + ", " + output);
            const std::vector<DWORD> code = assemble(text);
            ASSERT_FALSE(code.empty());
            std::uniform_real_distribution<float> value(c.low, c.high);
            float constants[96][4];
            for (auto& row : constants) {
                for (float& x : row) {
                    x = value(random);
                }
            }
            std::vector<VertexRecord> records(kPoints);
            for (int i = 0; i < kPoints; ++i) {
                for (auto& input : records[i].inputs) {
                    for (float& x : input) {
                        x = value(random);
                    }
                }
                pointPosition(i, records[i].position);
            }
            const DWORD shader = createVertexShader(kVertexDeclaration, text);
            ASSERT_NE(shader, 0u);
            device->SetVertexShaderConstant(0, constants, 96);
            drawPoints(records, shader);
            const std::vector<DWORD> pixels = colors();
            for (int i = 0; i < kPoints; ++i) {
                test::VertexRun run;
                std::memcpy(run.inputs, records[i].inputs, sizeof records[i].inputs);
                std::memcpy(run.inputs[15], records[i].position, sizeof records[i].position);
                std::memcpy(run.constants, constants, sizeof constants);
                ASSERT_TRUE(test::runVertexProgram(code.data(), &run));
                expectColor(pixels[i], run.colors[0], "vertex " + std::to_string(i));
            }
            device->SetVertexShader(0);
            device->DeleteVertexShader(shader);
        }
    }
    device->SetPixelShader(0);
    device->DeletePixelShader(passColor);
}

TEST_F(DeviceExecution, PixelProgramsAgreeWithTheInterpreter)
{
    SetUpDevice();
    const DWORD feed = createVertexShader(kFeedDeclaration, kFeedProgram);
    std::mt19937 random(8765);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<PixelCase> cases = pixelCases();
    for (const PixelCase& c : realPixelCases()) {
        cases.push_back(c);
    }
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::GlTexture textures[4];
        IDirect3DBaseTexture8* bound[4] = {};
        for (int s = 0; s < 4; ++s) {
            textures[s].cube = (c.cubeMask & (1u << s)) != 0;
            for (auto& texel : textures[s].texels) {
                for (auto& b : texel) {
                    b = static_cast<unsigned char>(byte(random));
                }
            }
            for (auto& face : textures[s].faces) {
                for (auto& b : face) {
                    b = static_cast<unsigned char>(byte(random));
                }
            }
            auto argb = [](const std::array<unsigned char, 4>& t) {
                return D3DCOLOR_ARGB(t[3], t[0], t[1], t[2]);
            };
            D3DLOCKED_RECT locked{};
            if (textures[s].cube) {
                IDirect3DCubeTexture8* cube = nullptr;
                ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
                for (int f = 0; f < 6; ++f) {
                    const auto face = static_cast<D3DCUBEMAP_FACES>(f);
                    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), D3D_OK);
                    *static_cast<DWORD*>(locked.pBits) = argb(textures[s].faces[f]);
                    cube->UnlockRect(face, 0);
                }
                bound[s] = cube;
            } else {
                IDirect3DTexture8* texture = nullptr;
                ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
                ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
                for (int y = 0; y < 4; ++y) {
                    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                    for (int x = 0; x < 4; ++x) {
                        row[x] = argb(textures[s].texels[y * 4 + x]);
                    }
                }
                texture->UnlockRect(0);
                bound[s] = texture;
            }
            device->SetTexture(s, bound[s]);
            for (D3DTEXTURESTAGESTATETYPE address : {D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_ADDRESSW}) {
                device->SetTextureStageState(s, address, D3DTADDRESS_CLAMP);
            }
            device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
            device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
            device->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
        }
        float constants[8][4], bumpMatrix[8][4] = {}, bumpLuminance[8][2] = {};
        for (int i = 0; i < 8; ++i) {
            for (int k = 0; k < 4; ++k) {
                constants[i][k] = wide(random);
            }
        }
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < 4; ++k) {
                bumpMatrix[s][k] = 0.5f * wide(random);
                DWORD bits;
                std::memcpy(&bits, &bumpMatrix[s][k], 4);
                device->SetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_BUMPENVMAT00 + k), bits);
            }
            for (int k = 0; k < 2; ++k) {
                bumpLuminance[s][k] = wide(random);
                DWORD bits;
                std::memcpy(&bits, &bumpLuminance[s][k], 4);
                device->SetTextureStageState(s, k == 0 ? D3DTSS_BUMPENVLSCALE : D3DTSS_BUMPENVLOFFSET, bits);
            }
        }
        device->SetPixelShaderConstant(0, constants, 8);
        std::uniform_real_distribution<float> coordinate(c.coordinateLow, c.coordinateHigh);
        std::vector<FeedRecord> records(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            pointPosition(i, records[i].position);
            for (auto& color : records[i].colors) {
                for (float& x : color) {
                    x = unit(random);
                }
            }
            for (auto& t : records[i].texCoords) {
                for (float& x : t) {
                    x = coordinate(random);
                }
            }
        }
        const DWORD pixelShader = createPixelShader(c.text);
        ASSERT_NE(pixelShader, 0u);
        device->SetPixelShader(pixelShader);
        drawPoints(records, feed);
        const std::vector<DWORD> pixels = colors();
        const std::vector<DWORD> code = assemble(c.text);
        int compared = 0;
        for (int i = 0; i < kPoints; ++i) {
            test::PixelRun run;
            std::memcpy(run.colors, records[i].colors, sizeof run.colors);
            std::memcpy(run.texCoords, records[i].texCoords, sizeof run.texCoords);
            std::memcpy(run.constants, constants, sizeof constants);
            std::memcpy(run.bumpMatrix, bumpMatrix, sizeof bumpMatrix);
            std::memcpy(run.bumpLuminance, bumpLuminance, sizeof bumpLuminance);
            Sampler sampler{textures};
            run.sample = [&sampler](int stage, const float where[3], float rgba[4]) { sampler(stage, where, rgba); };
            ASSERT_TRUE(test::runPixelProgram(code.data(), &run));
            if (sampler.ambiguous) {
                continue;
            }
            ++compared;
            if (run.killed) {
                EXPECT_EQ(pixels[i] & 0xFFFFFFu, kSentinel & 0xFFFFFFu) << "pixel " << i << " should be killed";
            } else {
                expectColor(pixels[i], run.color, "pixel " + std::to_string(i));
            }
        }
        EXPECT_GT(compared, kPoints / 2);
        device->SetPixelShader(0);
        device->DeletePixelShader(pixelShader);
        for (int s = 0; s < 4; ++s) {
            device->SetTexture(s, nullptr);
            if (textures[s].cube) {
                static_cast<IDirect3DCubeTexture8*>(bound[s])->Release();
            } else {
                static_cast<IDirect3DTexture8*>(bound[s])->Release();
            }
        }
    }
    device->SetVertexShader(0);
    device->DeleteVertexShader(feed);
}

// The DOT3 pass's program on the model vertex: the diffuse colour is the tangent-space light
// vector scaled by one half and biased by one half, and the fixed-function stage shows it.
TEST_F(DeviceExecution, LightVectorProgramColoursTheVertexWithTheTangentSpaceLightVector)
{
    SetUpDevice();
    struct ModelVertex {
        float position[3], normal[3], uv[2], tangent[3], binormal[3];
    };
    static_assert(sizeof(ModelVertex) == 56);
    const float frames[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},       {0, 0, 1, 0, 1, 0, -1, 0, 0},
        {0.8f, 0, -0.6f, 0, 1, 0, 0.6f, 0, 0.8f}, {1, 0, 0, 0, 0, -1, 0, 1, 0},
    };
    std::vector<ModelVertex> vertices;
    for (int i = 0; i < 16; ++i) {
        const float* f = frames[i % 4];
        ModelVertex v{};
        v.position[0] = devicetest::pixelX(static_cast<float>(i * 3));
        v.position[1] = devicetest::pixelY(static_cast<float>(i));
        v.position[2] = 0.25f + 0.03f * static_cast<float>(i);
        std::memcpy(v.tangent, f, 12);
        std::memcpy(v.binormal, f + 3, 12);
        std::memcpy(v.normal, f + 6, 12);
        vertices.push_back(v);
    }
    // c0..c3 identity columns: clip position = model position; c4 the light, c5 (0.5, 0.5, 0.5, 0).
    const float constants[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.3f, 1.5f, -2, 1},
                                   {0.5f, 0.5f, 0.5f, 0}};
    DWORD handle = createVertexShader(modelVertexDeclaration, lightVectorProgramText);
    ASSERT_NE(handle, 0u);
    device->SetVertexShaderConstant(0, constants, 6);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    drawPoints(vertices, handle);
    const std::vector<DWORD> pixels = colors();
    for (int i = 0; i < 16; ++i) {
        const ModelVertex& v = vertices[i];
        float l[3], t[3];
        for (int k = 0; k < 3; ++k) {
            l[k] = constants[4][k] - v.position[k];
        }
        t[0] = v.tangent[0] * l[0] + v.tangent[1] * l[1] + v.tangent[2] * l[2];
        t[1] = v.binormal[0] * l[0] + v.binormal[1] * l[1] + v.binormal[2] * l[2];
        t[2] = v.normal[0] * l[0] + v.normal[1] * l[1] + v.normal[2] * l[2];
        const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        const float expected[3] = {0.5f * t[0] / length + 0.5f, 0.5f * t[1] / length + 0.5f, 0.5f * t[2] / length + 0.5f};
        expectColor(pixels[static_cast<size_t>(i) * devicetest::kSize + i * 3], expected, "vertex " + std::to_string(i));
    }
    device->SetVertexShader(0);
    device->DeleteVertexShader(handle);
}

// texm3x2depth through the device: a full-screen quad drawn with the program, then a
// fixed-function quad at depth 0.5 under D3DCMP_LESS. The program's depth (from the interpreter)
// must land in the depth buffer in place of the quad's own, and decide which colour is left.
TEST_F(DeviceExecution, Texm3x2depthReplacesTheDepthThatTheDepthTestSees)
{
    SetUpDevice();
    const DWORD feed = createVertexShader(kFeedDeclaration, kFeedProgram);
    // t0 = (1, 0, 0, 1) from texture coordinate 0, so z = coordinate 2's x and w = coordinate 3's x.
    const char kDepthProgram[] = "ps.1.3\ntexcoord t0\ntexm3x2pad t2, t0\ntexm3x2depth t3, t0\nmov r0, v0\n";
    const char kColorProgram[] = "ps.1.3\ntexcoord t0\nmov r0, v0\n";
    const struct {
        const char* name;
        const char* program;
        float z, w;         // the two rows' products
        float quadDepth;    // the depth the quad itself is rasterized at
        float depth;        // what the depth buffer must hold
        bool hidesLaterQuad;
    } cases[] = {
        {"0.25 in front of a quad drawn far", kDepthProgram, 0.5f, 2.0f, 0.9f, 0.25f, true},
        {"0.75 behind, from a quad drawn near", kDepthProgram, 0.75f, 1.0f, 0.1f, 0.75f, false},
        {"w = 0 gives the far plane", kDepthProgram, 0.3f, 0.0f, 0.1f, 1.0f, false},
        {"above 1 clamps to 1", kDepthProgram, 3.0f, 2.0f, 0.1f, 1.0f, false},
        {"below 0 clamps to 0", kDepthProgram, -0.5f, 1.0f, 0.9f, 0.0f, true},
        {"without texm3x2depth the quad keeps its depth", kColorProgram, 0.75f, 1.0f, 0.25f, 0.25f, true},
    };
    constexpr DWORD kProgramColor = 0xFFFF0000u;
    constexpr DWORD kLaterColor = 0xFF00FF00u;
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DWORD> code = assemble(c.program);
        test::PixelRun run;
        const float coordinates[4][4] = {{1, 0, 0, 1}, {0, 0, 0, 1}, {c.z, 0, 0, 1}, {c.w, 0, 0, 1}};
        std::memcpy(run.texCoords, coordinates, sizeof coordinates);
        ASSERT_TRUE(test::runPixelProgram(code.data(), &run));
        const float expectedDepth = run.replacesDepth ? run.depth : c.quadDepth;
        EXPECT_NEAR(expectedDepth, c.depth, 1e-6f);

        std::vector<FeedRecord> quad;
        const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners) {
            FeedRecord r{};
            const float position[4] = {corner[0], corner[1], c.quadDepth, 1};
            std::memcpy(r.position, position, sizeof position);
            const float red[4] = {1, 0, 0, 1};
            std::memcpy(r.colors[0], red, sizeof red);
            std::memcpy(r.texCoords, coordinates, sizeof coordinates);
            quad.push_back(r);
        }
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        IDirect3DVertexBuffer8* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(quad.size() * sizeof(FeedRecord));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad.data(), bytes);
        buffer->Unlock();
        const DWORD pixelShader = createPixelShader(c.program);
        ASSERT_NE(pixelShader, 0u);
        device->SetPixelShader(pixelShader);
        device->SetStreamSource(0, buffer, sizeof(FeedRecord));
        device->SetVertexShader(feed);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        device->EndScene();
        device->SetStreamSource(0, nullptr, 0);
        buffer->Release();
        device->SetPixelShader(0);
        device->DeletePixelShader(pixelShader);

        const std::vector<float> depth = depths();
        ASSERT_EQ(depth.size(), static_cast<size_t>(devicetest::kSize * devicetest::kSize));
        for (const int at : {0, 33 * devicetest::kSize + 17, devicetest::kSize * devicetest::kSize - 1}) {
            EXPECT_NEAR(depth[static_cast<size_t>(at)], expectedDepth, 1e-5f) << "pixel " << at;
        }

        draw(devicetest::kColorFormat, devicetest::rectangle(-1, -1, 1, 1, 0.5f, kLaterColor), D3DPT_TRIANGLELIST, 2);
        const DWORD expectedColor = expectedDepth <= 0.5f ? kProgramColor : kLaterColor;
        EXPECT_EQ(c.hidesLaterQuad, expectedColor == kProgramColor);
        const std::vector<DWORD> pixels = colors();
        int wrong = 0;
        for (DWORD pixel : pixels) {
            wrong += devicetest::sameColor(pixel, expectedColor) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << pixels[0];
    }
    device->SetVertexShader(0);
    device->DeleteVertexShader(feed);
}
