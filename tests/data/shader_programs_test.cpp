// The six program files assemble for the version their names give and fit what the render
// passes bind for them: the vertex programs read the model's declaration, and each pixel
// program samples exactly the stages that hold its textures (0 colour, 1 normal map, 2 and
// possibly 3 the normalisation cube map).
#include "platform/d3dx8.h"
#include "platform/shader/translate.h"
#include "shader/programs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ProgramFile {
    const char* name;
    DWORD versionToken;
    unsigned stages;     // pixel programs: the stages sampled
    unsigned cubeStages; // pixel programs: the stages holding the cube map
};

const ProgramFile kPrograms[] = {
    {"vs10_Diffuse_Specular_with_cubemap_normalizer.txt", 0xFFFE0100, 0, 0},
    {"ps11_2_AD_cube_normalizer.txt", 0xFFFF0101, 0x7, 0x4},
    {"ps11_4_ADS16_cube_normalizer.txt", 0xFFFF0101, 0xF, 0xC},
    {"vs10_Diffuse_Specular_attenuation_for_ps11_cn.txt", 0xFFFE0100, 0, 0},
    {"ps11_9_AD_cn_attenuation_1.txt", 0xFFFF0101, 0x7, 0x4},
    {"ps11_9_ADS16_cn_attenuation_1.txt", 0xFFFF0101, 0x7, 0x4},
};

std::string text(ID3DXBuffer* buffer)
{
    return std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
}

}  // namespace

TEST(ShaderPrograms, AssembleAndFitTheirStages)
{
    for (const ProgramFile& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string path = std::string(KALVEX_SOURCE_DIR) + "/Shaders/020_Kalvex/" + p.name;
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT result = D3DXAssembleShaderFromFileA(path.c_str(), 0, nullptr, &code, &errors);
        if (errors != nullptr) {
            ADD_FAILURE() << text(errors);
            errors->Release();
        }
        ASSERT_EQ(result, D3D_OK);
        ASSERT_NE(code, nullptr);
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        EXPECT_EQ(tokens[0], p.versionToken);
        std::string glsl, why;
        if (kx::isVertexProgramCode(tokens)) {
            EXPECT_TRUE(kx::translateVertexProgram(modelVertexDeclaration, tokens, &glsl, &why)) << why;
        } else {
            EXPECT_EQ(kx::pixelProgramStages(tokens), p.stages);
            EXPECT_TRUE(kx::translatePixelProgram(tokens, p.cubeStages, &glsl, &why)) << why;
        }
        code->Release();
    }
}
