// Vertex and pixel programs: declaration tokens to attributes, code to GLSL through the
// translator, compiling and linking with the driver's log on failure, program constants.
#include "platform/d3d8/device.h"

#include "platform/d3d8_stats.h"
#include "platform/shader/code.h"
#include "platform/shader/translate.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kx::d3d {
namespace {

void printNumbered(const char* what, const std::string& source, const char* log)
{
    std::fprintf(stderr, "Direct3D device: the %s does not compile or link:\n", what);
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::fprintf(stderr, "%4d  %s\n", number, line.c_str());
    }
    std::fprintf(stderr, "%s\n", log);
}

// Sizes in bytes of the declaration's data types.
int typeSize(DWORD type)
{
    static constexpr int sizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    return type < 8 ? sizes[type] : 0;
}

// Reads STREAM, REG, SKIP, NOP and END tokens; false for anything else or a malformed list.
bool parseDeclaration(const DWORD* tokens, std::vector<DWORD>* copy, std::vector<DeclaredAttribute>* attributes)
{
    int stream = 0, offset = 0;
    for (size_t i = 0; i < 256; ++i) {
        const DWORD token = tokens[i];
        copy->push_back(token);
        const DWORD kind = token >> 29;
        if (token == D3DVSD_END()) {
            return true;
        }
        switch (kind) {
        case 0:  // NOP
            break;
        case 1:  // STREAM
            if ((token & 0x0FFFFFFF) >= static_cast<DWORD>(kStreams)) {
                return false;
            }
            stream = static_cast<int>(token & 0x0FFFFFFF);
            offset = 0;
            break;
        case 2:
            if (token & 0x10000000) {  // SKIP: count DWORDs
                offset += static_cast<int>((token >> 16) & 0xF) * 4;
            } else {
                const DWORD type = (token >> 16) & 0xF;
                const int reg = static_cast<int>(token & 0x1F);
                if (typeSize(type) == 0 || reg >= 16) {
                    return false;
                }
                attributes->push_back({reg, stream, offset, type});
                offset += typeSize(type);
            }
            break;
        default:
            return false;
        }
    }
    return false;
}

}  // namespace

namespace {

// Time spent in the driver's compiler and linker, behind kx::glCompileSeconds().
double compileSeconds = 0;

class CompileTimer {
public:
    CompileTimer() : begin(std::chrono::steady_clock::now()) {}
    ~CompileTimer() { compileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); }

private:
    std::chrono::steady_clock::time_point begin;
};

}  // namespace

GLuint compileStage(GLenum kind, const std::string& source)
{
    const CompileTimer timer;
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        printNumbered(kind == GL_VERTEX_SHADER ? "vertex stage" : "pixel stage", source, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkStages(GLuint vertexStage, GLuint pixelStage)
{
    const CompileTimer timer;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexStage);
    glAttachShader(program, pixelStage);
    glLinkProgram(program);
    glDetachShader(program, vertexStage);
    glDetachShader(program, pixelStage);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        printNumbered("program pair", "", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void Device::forgetStage(GLuint shader)
{
    for (auto it = linked_.begin(); it != linked_.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            glDeleteProgram(it->second.program);
            it = linked_.erase(it);
        } else {
            ++it;
        }
    }
    glDeleteShader(shader);
    currentProgram_ = nullptr;
}

HRESULT Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD)
{
    if (declaration == nullptr || function == nullptr || handle == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *handle = 0;
    VertexProgramRecord record;
    if (!parseDeclaration(declaration, &record.declaration, &record.attributes)) {
        std::fprintf(stderr, "Direct3D device: vertex declaration not understood\n");
        return D3DERR_INVALIDCALL;
    }
    if (shader::codeLength(function) == 0 || !kx::isVertexProgramCode(function)) {
        return D3DERR_INVALIDCALL;
    }
    std::string glsl, error;
    if (!kx::translateVertexProgram(record.declaration.data(), function, &glsl, &error)) {
        std::fprintf(stderr, "Direct3D device: vertex program not translated: %s\n", error.c_str());
        return E_FAIL;
    }
    record.shader = compileStage(GL_VERTEX_SHADER, glsl);
    if (record.shader == 0) {
        return E_FAIL;
    }
    *handle = nextVertexHandle_;
    nextVertexHandle_ += 2;
    vertexPrograms_.emplace(*handle, std::move(record));
    ++liveCounts().programs;
    return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle)
{
    auto found = vertexPrograms_.find(handle);
    if (found == vertexPrograms_.end()) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    forgetStage(found->second.shader);
    gl_.forgetLayout(handle);
    vertexPrograms_.erase(found);
    --liveCounts().programs;
    if (vertexShader_ == handle) {
        vertexShader_ = 0;
        currentVertexStage_ = 0;
    }
    vertexStageDirty_ = attributesDirty_ = true;
    return D3D_OK;
}

// `count` registers of four floats from `reg` on into a store of `capacity` registers.
HRESULT Device::setConstants(float* store, DWORD capacity, UniformGroup group, DWORD reg, const void* data, DWORD count)
{
    if (data == nullptr || reg >= capacity || count > capacity - reg) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(&store[reg * 4], data, count * 4 * sizeof(float));
    ++uniformVersions_[group];
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count)
{
    return setConstants(vertexConstants_, kVertexConstantCount, kVertexConstantUniforms, reg, data, count);
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    if (function == nullptr || handle == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *handle = 0;
    if (caps_.PixelShaderVersion == 0) {
        return D3DERR_NOTAVAILABLE;
    }
    const size_t length = shader::codeLength(function);
    if (length == 0 || kx::isVertexProgramCode(function)) {
        return D3DERR_INVALIDCALL;
    }
    PixelProgramRecord record;
    record.code.assign(function, function + length);
    record.stagesSampled = kx::pixelProgramStages(function);
    // The first translation, for 2D textures everywhere, checks the code; cube variants follow
    // at draw time when cube textures are bound.
    std::string glsl, error;
    if (!kx::translatePixelProgram(function, 0, &glsl, &error)) {
        std::fprintf(stderr, "Direct3D device: pixel program not translated: %s\n", error.c_str());
        return E_FAIL;
    }
    const GLuint shader = compileStage(GL_FRAGMENT_SHADER, glsl);
    if (shader == 0) {
        return E_FAIL;
    }
    record.shadersByVariant.emplace(std::pair<unsigned, kx::PixelStageOptions>(0u, {}), shader);
    *handle = nextPixelHandle_++;
    pixelPrograms_.emplace(*handle, std::move(record));
    ++liveCounts().programs;
    return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle)
{
    auto found = pixelPrograms_.find(handle);
    if (found == pixelPrograms_.end()) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    for (auto& [variant, shader] : found->second.shadersByVariant) {
        if (shader != 0) {
            forgetStage(shader);
        }
    }
    pixelPrograms_.erase(found);
    --liveCounts().programs;
    if (pixelShader_ == handle) {
        pixelShader_ = 0;
    }
    currentPixelStage_ = 0;
    pixelStageDirty_ = true;
    return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle)
{
    if (handle != 0 && pixelPrograms_.find(handle) == pixelPrograms_.end()) {
        return D3DERR_INVALIDCALL;
    }
    if (handle != pixelShader_) {
        flushBatch();
        pixelShader_ = handle;
        pixelStageDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    flushBatch();  // a batch may be drawn with a pixel program
    return setConstants(pixelConstants_, kPixelConstantCount, kPixelConstantUniforms, reg, data, count);
}

}  // namespace kx::d3d

double kx::glCompileSeconds() { return kx::d3d::compileSeconds; }
