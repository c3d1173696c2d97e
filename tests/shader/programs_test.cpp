// The program holders against the recording device: their message boxes in both languages, the
// order of deletion and creation, and the built-in programs.
#include "shader/programs.h"

#include "app/process/globals.h"
#include "platform/d3dx8.h"
#include "tests/support/recording_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {

// Drives the two holders through create, given either a file path or a text in memory, and judges
// them by the handle, the text on stderr and the calls the recording device noted. The fixture
// resets the language and processing-usage globals both before and after each test, because they
// outlive it. Tests capture stderr around the create calls meant to fail, and go by handle 0 for
// an empty holder.
class ProgramHolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stays set for the rest of the process; TearDown does not clear it.
        setenv("KALVEX_NO_DIALOGS", "1", 1);
        englishLanguage = true;
        softwareProcessingUsage = 0;
        // The process id keeps test programs running side by side apart. Tests within one process
        // reuse the same name, so TearDown has to remove the folder.
        folder = std::filesystem::temp_directory_path() / ("kalvex_programs_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        englishLanguage = true;
        softwareProcessingUsage = 0;
        std::filesystem::remove_all(folder);
    }
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = (folder / name).string();
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned. Binary mode writes the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // As a fixture member it is built before the test body and destroyed after it, so it outlives
    // holders local to a test, whose destructors still call the device.
    test::ScopedRecordingDevice recorder;
    std::filesystem::path folder;
};

const char kVertexText[] = "vs.1.1\r\nm4x4 oPos, v0, c0\r\nmov oD0, v1\r\n";
const char kPixelText[] = "ps.1.1\r\ntex t0\r\nmul r0, t0, v0\r\n";

}  // namespace

TEST_F(ProgramHolders, MessageBoxesInBothLanguages)
{
    const std::string missing = (folder / "missing.txt").string();
    // In both faulty texts the version line is good and the second line is not, hence the (2) in
    // the expected messages.
    const std::string broken = file("broken.txt", "vs.1.1\nmvo oPos, v0\n");
    const std::string brokenPixel = file("broken_ps.txt", "ps.1.1\nmov r0, v9\n");
    const std::string good = file("good.txt", kVertexText);
    const std::string goodPixel = file("good_ps.txt", kPixelText);
    struct Case {
        bool english;
        bool pixel;
        std::string path;
        bool failCreation;
        std::string box;  // the one line the box writes
    };
    // An assembler error reads the same in both languages, while the missing-file and
    // failed-creation texts change. The doubled backslash stands for a literal backslash and n in
    // the output: the line end of the assembler's message is written out that way to keep the box
    // on one line.
    const Case cases[] = {
        {true, false, missing, false, "MessageBox: Couldn't find file for vertex shader: " + missing},
        {false, false, missing, false, "MessageBox: Nenajdeny subor pre vertex shader: " + missing},
        {true, true, missing, false, "MessageBox: Couldn't find file for pixel shader: " + missing},
        {false, true, missing, false, "MessageBox: Nenajdeny subor pre pixel shader: " + missing},
        {true, false, broken, false,
         "MessageBox: ERROR in vertex shader: " + broken + ": " + broken + "(2): error: unknown instruction 'mvo'\\n"},
        {false, true, brokenPixel, false,
         "MessageBox: ERROR in pixel shader: " + brokenPixel + ": " + brokenPixel +
             "(2): error: register 'v9' cannot be read in ps.1.1\\n"},
        {true, false, good, true, "MessageBox: ERROR in vertex shader: " + good},
        {false, false, good, true, "MessageBox: Chyba pri nacitavani vertex shader: " + good},
        {true, true, goodPixel, true, "MessageBox: ERROR in pixel shader: " + goodPixel},
        {false, true, goodPixel, true, "MessageBox: Chyba pri nacitavani pixel shader: " + goodPixel},
    };
    for (const Case& c : cases) {
        englishLanguage = c.english;
        // Both switches are written for every row, so a failure asked for by one row does not
        // reach the next.
        recorder->failVertexShaderCreation = c.failCreation ? 1 : 0;
        recorder->failPixelShaderCreation = c.failCreation ? 1 : 0;
        const int before = static_cast<int>(recorder->shaders.size());
        testing::internal::CaptureStderr();
        bool ok;
        DWORD handle;
        if (c.pixel) {
            // The holder lives only in this block, so its destructor runs before the capture ends
            // and before the shaders are counted; the handle is copied out for the check.
            PixelProgram program;
            ok = program.create(c.path.c_str(), nullptr);
            handle = program.handle;
        } else {
            VertexProgram program;
            ok = program.create(c.path.c_str(), modelVertexDeclaration, nullptr);
            handle = program.handle;
        }
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.box;
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(output, c.box + "\n");
        // The device holds as many shaders as before, so a failed create leaves none behind.
        EXPECT_EQ(static_cast<int>(recorder->shaders.size()), before);
    }
    // A failed holder deletes nothing.
    EXPECT_EQ(recorder->deletedVertexShaders, 0);
    EXPECT_EQ(recorder->deletedPixelShaders, 0);
    EXPECT_TRUE(recorder->callsNamed("DeleteVertexShader").empty());
    EXPECT_TRUE(recorder->callsNamed("DeletePixelShader").empty());
}

TEST_F(ProgramHolders, TextErrorsNameTheBuiltInProgram)
{
    testing::internal::CaptureStderr();
    VertexProgram program;
    // With a null path the third argument is the program itself, and the message names a built-in
    // program instead of a file.
    EXPECT_FALSE(program.create(nullptr, modelVertexDeclaration, "vs.1.0\r\nmov oPos, q0\r\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MessageBox: ERROR in vertex shader: built-in program: memory(2): error: unknown register 'q0'\\n\n");
    // Empty text has no version line: an assembler error, not a creation.
    testing::internal::CaptureStderr();
    PixelProgram pixel;
    EXPECT_FALSE(pixel.create(nullptr, ""));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR in pixel shader: built-in program: memory(1)"),
              std::string::npos);
    EXPECT_TRUE(recorder->callsNamed("CreatePixelShader").empty());
    // A failed creation of a program given as text has an empty message.
    recorder->failVertexShaderCreation = 1;
    testing::internal::CaptureStderr();
    // Uses the holder whose first create failed above. This text does assemble, so the failure
    // comes from the device, and there is no path to put after the colon.
    EXPECT_FALSE(program.create(nullptr, modelVertexDeclaration, lightVectorProgramText));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox: ERROR in vertex shader: \n");
    EXPECT_EQ(program.handle, 0u);
}

TEST_F(ProgramHolders, CreatingAgainDeletesTheFirstShaderBeforeAssembling)
{
    // A value other than the default 0 shows that the global reaches the device as the usage of
    // the vertex shader; the recorded pixel shader call carries no usage.
    softwareProcessingUsage = D3DUSAGE_SOFTWAREPROCESSING;
    {
        VertexProgram vertex;
        PixelProgram pixel;
        ASSERT_TRUE(vertex.create(nullptr, modelVertexDeclaration, kVertexText));
        ASSERT_TRUE(pixel.create(nullptr, kPixelText));
        // Saved because the second create replaces the handle, and the expected delete calls must
        // name the old one.
        const DWORD firstVertex = vertex.handle;
        const DWORD firstPixel = pixel.handle;
        EXPECT_NE(firstVertex, 0u);
        EXPECT_NE(firstPixel, 0u);
        // Drops the calls of the first round so that the list below holds the second round alone.
        recorder->clearCalls();
        ASSERT_TRUE(vertex.create(nullptr, modelVertexDeclaration, kVertexText));
        ASSERT_TRUE(pixel.create(nullptr, kPixelText));
        // The old shader must go before the new one is made, and each holder finishes its pair
        // before the next begins. The comparison is exact, so an extra call fails too.
        const std::vector<std::string> expected = {
            "DeleteVertexShader " + std::to_string(firstVertex),
            "CreateVertexShader " + std::to_string(D3DUSAGE_SOFTWAREPROCESSING),
            "DeletePixelShader " + std::to_string(firstPixel),
            "CreatePixelShader",
        };
        EXPECT_EQ(recorder->callLines(), expected);
        EXPECT_EQ(recorder->shaders.at(vertex.handle).declaration,
                  std::vector<DWORD>(modelVertexDeclaration, modelVertexDeclaration + 7));

        // A failing second creation still deleted the first shader and leaves the holder empty.
        testing::internal::CaptureStderr();
        // The version line is good and the instruction is not, so this fails in the assembler,
        // when the old shader is already gone.
        EXPECT_FALSE(vertex.create(nullptr, modelVertexDeclaration, "vs.1.0\r\nbad\r\n"));
        // Fetched only to end the capture; the text was checked in other tests.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(vertex.handle, 0u);
        // One deletion from creating again and one from the failed attempt just above.
        EXPECT_EQ(recorder->deletedVertexShaders, 2);
    }
    // The destructors delete what is held: the pixel shader; the emptied vertex holder deletes nothing.
    EXPECT_EQ(recorder->deletedVertexShaders, 2);
    // One deletion from creating again and one from the destructor at the end of the block.
    EXPECT_EQ(recorder->deletedPixelShaders, 2);
    EXPECT_TRUE(recorder->shaders.empty());
}

TEST_F(ProgramHolders, BuiltInProgramsAndDeclaration)
{
    // Written as plain numbers so that the check does not depend on the macros or constants the
    // declaration may be built from. The index in the message shows which entry changed.
    const DWORD expected[7] = {0x20000000u, 0x40020000u, 0x40020001u, 0x40010002u, 0x40020003u, 0x40020004u, 0xFFFFFFFFu};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(modelVertexDeclaration[i], expected[i]) << i;
    }
    for (const char* text : {lightVectorProgramText, halfVectorProgramText}) {
        VertexProgram program;
        EXPECT_TRUE(program.create(nullptr, modelVertexDeclaration, text));
        EXPECT_NE(program.handle, 0u);
        const std::string s = text;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix: 0 when it is there, npos otherwise.
        EXPECT_EQ(s.rfind("vs.1.0\r\n", 0), 0u);
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
    }
}
