// The GLSL translation: every accepted program yields GLSL that glslang's reference compiler
// accepts for the stage, the interface names of platform/gl/program_interface.h appear as promised, and
// code that is not a checked program is refused.
#include "platform/shader/translate.h"
#include "platform/shader/assembler.h"
#include "shader/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::vector<DWORD> assemble(const std::string& text)
{
    std::vector<DWORD> code;
    std::string errors;
    EXPECT_TRUE(kx::shader::assembleProgram(text.data(), text.size(), "memory", &code, &errors)) << errors << text;
    return code;
}

// Runs glslangValidator on the GLSL as a vertex or fragment stage; "" when it accepts, else its output.
std::string validate(const std::string& glsl, bool vertex)
{
    static int counter = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string base = (dir / ("kalvex_glsl_" + std::to_string(getpid()) + "_" + std::to_string(counter++))).string();
    const std::string source = base + (vertex ? ".vert" : ".frag");
    std::ofstream(source) << glsl;
    const std::string log = base + ".log";
    const int status = std::system(("glslangValidator " + source + " > " + log + " 2>&1").c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(source);
    std::filesystem::remove(log);
    return status == 0 ? "" : text.str() + "\n" + glsl;
}

bool haveValidator() { return std::system("glslangValidator --version > /dev/null 2>&1") == 0; }

// Every instruction and modifier of both kinds, for the compiler check.
const char* const kVertexPrograms[] = {
    "vs.1.1\ndef c90, 1.5, -2, 0.25, 1e3\nmov a0.x, c3.y\nmov r0, c[a0.x + 4]\nadd r1, -r0.wzyx, v1\nsub r2, r1, c90\n"
    "mad r3, r1, r2, v2\nmul r4, r3, c1\nrcp r5.x, r4.w\nrsq r5.y, r4.x\ndp3 r6, r5, r4\ndp4 r7, r6, c7\n"
    "min r8, r7, r6\nmax r9, r8, r6\nslt r10, r9, r1\nsge r11, r10, r2\nexp r0, r11.z\nlog r1, r0.x\n"
    "lit r2, r1\ndst r3, r2, r1\nfrc r4.xy, r3\nexpp r5, r4.y\nlogp r6, r5.w\nm4x4 oPos, v0, c8\nm4x3 r7, v3, c12\n"
    "m3x4 r8, v4, c16\nm3x3 r9, v5, c20\nm3x2 r10, v6, c24\nmov oD0, r9\nmov oD1, r10\nmov oT0, r7\nmov oT7.xy, r8\n"
    "mov oFog, r1.x\nmov oPts, r2.x\nmov r11, c[a0.x]\nmov oT3, c[a0.x + 90]\nnop\n",
    lightVectorProgramText,
    halfVectorProgramText,
};

const char* const kPixelPrograms[] = {
    "ps.1.1\ndef c7, 2, -0.5, 0.25, 1\ntex t0\ntexcoord t1\ntexkill t2\ntexbem t3, t0\n"
    "add_sat r0.rgb, t0_bias, -t1_bx2\n+sub_x2 r1.a, 1-t0.b, c7.a\nmad_d2 r1.rgb, v0, v1, -c0_bias\nlrp r0, t0.a, r1, v1\n"
    "dp3_x4 r1, r0, c7\nmov r0.a, r1.b\ncnd r0, r0.a, t0, t1\nnop\n",
    "ps.1.2\ntex t0\ntexbeml t1, t0_bx2\ntexreg2ar t2, t1\ntexreg2gb t3, t0\nmul r0, t2, t3\n",
    "ps.1.1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2\n",
    "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3\n",
    "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c2\nmov r0, t3\n",
    "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3\n",
    "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\ncmp r0, t3, c0, c1\ndp4 r1, r0, t0\n",
    "ps.1.3\ntex t0\ntexdp3tex t1, t0\ntexdp3 t2, t0\ntexreg2rgb t3, t0\nadd r0, t1, t2\nadd r0, r0, t3\n",
    "ps.1.3\ntexcoord t0\ntexkill t1\ntexm3x2pad t2, t0_bx2\ntexm3x2depth t3, t0_bx2\nmul r0, t0, v0\n",
    "ps.1.0\nmov r0, v0\n",
};

}  // namespace

TEST(ShaderTranslation, AcceptedProgramsCompile)
{
    if (!haveValidator()) {
        GTEST_SKIP() << "glslangValidator (glslang-tools) is not installed";
    }
    std::vector<std::pair<std::string, std::string>> programs;  // name, text
    for (const char* text : kVertexPrograms) {
        programs.emplace_back(std::string(text).substr(0, 40), text);
    }
    for (const char* text : kPixelPrograms) {
        programs.emplace_back(std::string(text).substr(0, 60), text);
    }
    // The real texts and the fuzzing seeds (with whatever regression inputs were kept there).
    for (const std::filesystem::path& folder : {std::filesystem::path(KALVEX_TESTDATA_DIR) / "shaders",
                                               std::filesystem::path(KALVEX_SOURCE_DIR) / "fuzz/corpus/shader"}) {
        if (!std::filesystem::exists(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream s;
            s << file.rdbuf();
            std::vector<DWORD> code;
            std::string errors;
            if (kx::shader::assembleProgram(s.str().data(), s.str().size(), "real", &code, &errors)) {
                programs.emplace_back(entry.path().filename().string(), s.str());
            }
        }
    }
    for (const auto& [name, text] : programs) {
        const std::vector<DWORD> code = assemble(text);
        ASSERT_FALSE(code.empty()) << name;
        std::string glsl;
        std::string error;
        if (kx::isVertexProgramCode(code.data())) {
            ASSERT_TRUE(kx::translateVertexProgram(modelVertexDeclaration, code.data(), &glsl, &error)) << name << error;
            EXPECT_EQ(validate(glsl, true), "") << name;
        } else {
            // Once with 2D textures on every stage, once with cube textures on every stage.
            for (unsigned cubeMask : {0u, 0xFu}) {
                ASSERT_TRUE(kx::translatePixelProgram(code.data(), cubeMask, &glsl, &error)) << name << error;
                EXPECT_EQ(validate(glsl, false), "") << name << " cube mask " << cubeMask;
            }
        }
    }
}

TEST(ShaderTranslation, InterfaceNames)
{
    std::string glsl;
    std::string error;
    const std::vector<DWORD> vertex = assemble("vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, v3\nmov oT2, v1\n");
    ASSERT_TRUE(kx::translateVertexProgram(modelVertexDeclaration, vertex.data(), &glsl, &error));
    for (const char* name : {"layout(location = 0) in vec4 kxInput0;", "layout(location = 3) in vec4 kxInput3;",
                             "uniform vec4 kxVertexConstants[96];", "out vec4 kxColor0;", "out vec4 kxColor1;",
                             "out vec4 kxTex7;", "2.0 * oPos.z - oPos.w", "kxColor0 = clamp(oD0, 0.0, 1.0);"}) {
        EXPECT_NE(glsl.find(name), std::string::npos) << name << "\n" << glsl;
    }
    EXPECT_EQ(glsl.find("kxInput2"), std::string::npos);

    const std::vector<DWORD> pixel = assemble("ps.1.1\ntex t0\ntexcoord t1\ntex t3\nmul r0, t0, t3\n");
    ASSERT_TRUE(kx::translatePixelProgram(pixel.data(), 0x8u, &glsl, &error));
    for (const char* name : {"uniform sampler2D kxSampler0;", "uniform samplerCube kxSampler3;",
                             "uniform vec4 kxPixelConstants[8];", "layout(location = 0) out vec4 kxFragColor;",
                             "in vec4 kxTex1;"}) {
        EXPECT_NE(glsl.find(name), std::string::npos) << name << "\n" << glsl;
    }
    EXPECT_EQ(glsl.find("kxSampler1"), std::string::npos);
    EXPECT_EQ(kx::pixelProgramStages(pixel.data()), 0x9u);

    const std::vector<DWORD> bump = assemble("ps.1.1\ntex t0\ntexbem t1, t0\ntexm3x2pad t2, t1\ntexm3x2tex t3, t1\nmov r0, t3\n");
    ASSERT_TRUE(kx::translatePixelProgram(bump.data(), 0, &glsl, &error));
    EXPECT_NE(glsl.find("uniform vec4 kxBumpEnvMatrix[8];"), std::string::npos);
    EXPECT_EQ(kx::pixelProgramStages(bump.data()), 0xBu);
}

// Only a program with texm3x2depth writes the fragment's depth: any other keeps the depth the
// rasterizer gives it.
TEST(ShaderTranslation, OnlyTexm3x2depthWritesTheFragmentDepth)
{
    const struct {
        const char* text;
        bool writesDepth;
        unsigned stages;  // texm3x2depth samples no texture of its own
    } cases[] = {
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n", true, 0x1u},
        {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n", false, 0x5u},
        {"ps.1.1\nmov r0, v0\n", false, 0x0u},
    };
    for (const auto& c : cases) {
        const std::vector<DWORD> code = assemble(c.text);
        std::string glsl;
        std::string error;
        ASSERT_TRUE(kx::translatePixelProgram(code.data(), 0, &glsl, &error)) << error;
        EXPECT_EQ(glsl.find("gl_FragDepth") != std::string::npos, c.writesDepth) << glsl;
        EXPECT_EQ(kx::pixelProgramStages(code.data()), c.stages) << c.text;
    }
}

TEST(ShaderTranslation, RefusesWrongOrUncheckedCode)
{
    std::string glsl;
    std::string error;
    const std::vector<DWORD> vertex = assemble("vs.1.1\nmov oPos, v0\n");
    const std::vector<DWORD> pixel = assemble("ps.1.1\nmov r0, v0\n");
    EXPECT_TRUE(kx::isVertexProgramCode(vertex.data()));
    EXPECT_FALSE(kx::isVertexProgramCode(pixel.data()));
    EXPECT_FALSE(kx::translateVertexProgram(modelVertexDeclaration, pixel.data(), &glsl, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(kx::translatePixelProgram(vertex.data(), 0, &glsl, &error));
    // Well-formed tokens that break a rule of the version: c8 in a pixel program.
    std::vector<DWORD> outOfRange = pixel;
    outOfRange[3] = (outOfRange[3] & ~0xFFFFu) | (2u << 11) | 8u;
    error.clear();
    EXPECT_FALSE(kx::translatePixelProgram(outOfRange.data(), 0, &glsl, &error));
    EXPECT_NE(error.find("c8"), std::string::npos) << error;
    EXPECT_EQ(kx::pixelProgramStages(outOfRange.data()), 0u);
    EXPECT_FALSE(kx::translateVertexProgram(modelVertexDeclaration, nullptr, &glsl, &error));
}
