// D3DXAssembleShader, D3DXAssembleShaderFromFileA and the ID3DXBuffer they return.
#include "platform/d3dx8.h"
#include "platform/shader/assembler.h"
#include "platform/win32_files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Assembled programs given as text carry this name in their messages.
constexpr const char* kTextOrigin = "memory";

class MemoryBuffer : public ID3DXBuffer {
public:
    MemoryBuffer(const void* data, size_t size) : bytes(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size) {}
    virtual ~MemoryBuffer() = default;
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    void* GetBufferPointer() override { return bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes.size()); }

private:
    std::vector<BYTE> bytes;
    ULONG references = 1;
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
    // A file that cannot be read is a failure without error text: the caller reports the path.
    std::vector<unsigned char> bytes;
    if (!kx::readDataFile(path, bytes)) {
        return E_FAIL;
    }
    return assemble(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, constants, code, errors);
}
