// D3DXAssembleShader, D3DXAssembleShaderFromFileA and the ID3DXBuffer they return.
#include "platform/d3dx8.h"
#include "platform/d3d8/ref_counted.h"
#include "platform/shader/assembler.h"
#include "platform/win32_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Assembled programs given as text carry this name in their messages.
constexpr const char* kTextOrigin = "memory";

// The largest shader text file read: far beyond any vs.1.x or ps.1.x program (at most a few
// hundred instructions), so a larger file, an endless or sparse one, is refused unread.
constexpr size_t kLargestProgramText = size_t{1} << 20;

class MemoryBuffer final : public kx::d3d::RefCounted<ID3DXBuffer> {
public:
    MemoryBuffer(const void* data, size_t size) : bytes(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size) {}
    void* GetBufferPointer() override { return bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes.size()); }

private:
    ~MemoryBuffer() override = default;
    std::vector<BYTE> bytes;
};

ID3DXBuffer* newBuffer(const void* data, size_t size) { return new (std::nothrow) MemoryBuffer(data, size); }

HRESULT assemble(const char* text, size_t length, const std::string& origin, ID3DXBuffer** constants,
                 ID3DXBuffer** code, ID3DXBuffer** errors)
{
    if (constants != nullptr) {
        *constants = nullptr;
    }
    if (code != nullptr) {
        *code = nullptr;
    }
    if (errors != nullptr) {
        *errors = nullptr;
    }
    std::vector<DWORD> tokens;
    std::string messages;
    if (!kx::shader::assembleProgram(text, length, origin, &tokens, &messages)) {
        if (errors != nullptr) {
            *errors = newBuffer(messages.data(), messages.size());
        }
        return D3DXERR_INVALIDDATA;
    }
    if (code != nullptr) {
        *code = newBuffer(tokens.data(), tokens.size() * sizeof(DWORD));
        if (*code == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXAssembleShader(LPCSTR source, UINT length, DWORD, ID3DXBuffer** constants, ID3DXBuffer** code,
                           ID3DXBuffer** errors)
{
    if (source == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    return assemble(source, length, kTextOrigin, constants, code, errors);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR path, DWORD, ID3DXBuffer** constants, ID3DXBuffer** code,
                                    ID3DXBuffer** errors)
{
    if (code != nullptr) {
        *code = nullptr;
    }
    if (errors != nullptr) {
        *errors = nullptr;
    }
    if (constants != nullptr) {
        *constants = nullptr;
    }
    // A file that cannot be read is a failure without error text: the caller reports the path. A
    // regular file beyond the bound is refused before it is read, with a message of its own.
    std::vector<unsigned char> bytes;
    if (!kx::readDataFile(path, bytes, kLargestProgramText)) {
        struct stat status {};
        if (path != nullptr && ::stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<unsigned long long>(status.st_size) > kLargestProgramText) {
            if (errors != nullptr) {
                const std::string message = std::string(path) + ": error: the file holds " +
                                            std::to_string(status.st_size) +
                                            " bytes; a shader text may hold at most " +
                                            std::to_string(kLargestProgramText) + " bytes\n";
                *errors = newBuffer(message.data(), message.size());
            }
            return D3DXERR_INVALIDDATA;
        }
        return E_FAIL;
    }
    return assemble(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, constants, code, errors);
}
