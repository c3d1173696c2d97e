// The D3DX entry points of the assembler: D3DXAssembleShader over text, and ...FromFileA over
// files, their bound and the files that are no data files.
#include "platform/d3dx8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

TEST(ShaderAssemble, D3DXEntryPoints)
{
    const std::string text = "vs.1.0\nmov oPos, v0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors), D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(code->GetBufferSize(), 5u * 4u);
    EXPECT_EQ(static_cast<const DWORD*>(code->GetBufferPointer())[0], D3DVS_VERSION(1, 0));
    code->Release();

    // The length counts: the text past it is not read.
    const std::string longer = text + "garbage\n";
    EXPECT_EQ(D3DXAssembleShader(longer.c_str(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors), D3D_OK);
    code->Release();

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kalvex_assembler_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bad = (dir / "bad.txt").string();
    std::ofstream(bad) << "ps.1.1\r\ntex t0\r\nmvo r0, t0\r\n";
    EXPECT_TRUE(FAILED(D3DXAssembleShaderFromFileA(bad.c_str(), 0, nullptr, &code, &errors)));
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    EXPECT_EQ(message, bad + "(3): error: unknown instruction 'mvo'\n");
    errors->Release();

    const std::string missing = (dir / "missing.txt").string();
    code = errors = reinterpret_cast<ID3DXBuffer*>(1);
    EXPECT_TRUE(FAILED(D3DXAssembleShaderFromFileA(missing.c_str(), 0, nullptr, &code, &errors)));
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    std::filesystem::remove_all(dir);
}

// A shader text file is read only up to 1 MB, far beyond any program: a larger one, a sparse
// file of gigabytes among them, is refused unread with a message that says so; a device or other
// non-regular file is refused as a missing file is.
TEST(ShaderAssemble, FilesBeyondTheBoundAreRefusedUnread)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kalvex_assembler_bound_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string program = "vs.1.0\nmov oPos, v0\n";
    struct Case {
        const char* name;
        std::uintmax_t size;  // the program, then spaces up to this size (sparse beyond the text)
        bool assembles;
    };
    const Case cases[] = {
        {"one_megabyte.vsh", 1u << 20, true},
        {"one_byte_more.vsh", (1u << 20) + 1, false},
        {"sparse_8_gib.vsh", std::uintmax_t{8} << 30, false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        {
            std::ofstream file(path, std::ios::binary);
            file << program;
            if (c.size <= (2u << 20)) {
                file << std::string(c.size - program.size(), ' ');
            }
        }
        std::filesystem::resize_file(path, c.size);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT result = D3DXAssembleShaderFromFileA(path.c_str(), 0, nullptr, &code, &errors);
        if (c.assembles) {
            EXPECT_EQ(result, D3D_OK) << c.name;
            ASSERT_NE(code, nullptr) << c.name;
            EXPECT_EQ(errors, nullptr) << c.name;
            code->Release();
        } else {
            EXPECT_TRUE(FAILED(result)) << c.name;
            EXPECT_EQ(code, nullptr) << c.name;
            ASSERT_NE(errors, nullptr) << c.name;
            const std::string message(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            EXPECT_EQ(message, path + ": error: the file holds " + std::to_string(c.size) +
                                   " bytes; a shader text may hold at most 1048576 bytes\n");
            errors->Release();
        }
    }
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_TRUE(FAILED(D3DXAssembleShaderFromFileA("/dev/zero", 0, nullptr, &code, &errors)));
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    std::filesystem::remove_all(dir);
}
