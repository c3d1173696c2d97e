// The committed demo data is exactly what the generators of tools/ write: nothing edited by
// hand, nothing stale, and the generators deterministic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = KALVEX_SOURCE_DIR;

// Binary mode keeps the bytes as they are on disk, so line endings count in the comparison. A file
// that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Single quotes make the shell behind std::system take the path as one argument, with spaces and
// dollar signs left as they are.
std::string quote(const fs::path& p)
{
    std::string quoted(1, '\'');
    quoted.append(p.string());
    quoted.push_back('\'');
    return quoted;
}

// A fresh folder for a generator's output, deleted when the test leaves its scope, also after a
// failed ASSERT. An empty path means the folder could not be made, so the tests check for that
// first.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kalvex-data-XXXXXX").string();
        // mkdtemp replaces the X characters inside pattern itself, so after success pattern holds
        // the real folder name.
        path = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~ScratchFolder()
    {
        // With an error_code, remove_all reports file system errors there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        if (!path.empty()) {
            fs::remove_all(path, ignored);
        }
    }
    fs::path path;
};

}  // namespace

TEST(GeneratedData, SceneFolderEqualsGeneratorOutput)
{
#ifndef KALVEX_GENERATE_DATA
    GTEST_SKIP() << "the data generator is not built";
#else
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(std::system((quote(KALVEX_GENERATE_DATA) + " " + quote(scratch.path)).c_str()), 0);

    const fs::path generated = scratch.path / "020dxmodel";
    const fs::path committed = kSource / "data/020dxmodel";
    std::set<std::string> generatedNames, committedNames;
    for (const auto& entry : fs::directory_iterator(generated)) {
        generatedNames.insert(entry.path().filename().string());
    }
    for (const auto& entry : fs::directory_iterator(committed)) {
        // This file belongs to the repository rather than to the scene data; counting it would
        // make the two name sets differ.
        if (entry.path().filename() != ".gitattributes") {
            committedNames.insert(entry.path().filename().string());
        }
    }
    // The loop below walks the generated names, so a committed file that is no longer generated
    // shows up here.
    EXPECT_EQ(committedNames, generatedNames);
    for (const std::string& name : generatedNames) {
        // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print two whole binary files
        // on a mismatch.
        EXPECT_TRUE(readAll(generated / name) == readAll(committed / name)) << name << " differs from the generator's output";
    }
#endif
}

TEST(GeneratedData, FontBitmapEqualsGeneratorOutput)
{
#ifndef KALVEX_GENERATE_FONT
    GTEST_SKIP() << "the font generator is not built (FreeType missing)";
#else
    // The generator takes both faces as input, so without them there is no output to compare.
    if (!fs::exists(KALVEX_FONT_REGULAR) || !fs::exists(KALVEX_FONT_BOLD)) {
        GTEST_SKIP() << "the DejaVu faces are not installed";
    }
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const fs::path font = scratch.path / "font.bmp";
    ASSERT_EQ(std::system((quote(KALVEX_GENERATE_FONT) + " " + quote(font) + " " + quote(KALVEX_FONT_REGULAR) + " " +
                           quote(KALVEX_FONT_BOLD))
                              .c_str()),
              0);
    EXPECT_TRUE(readAll(font) == readAll(kSource / "data/font.bmp"));
#endif
}

TEST(GeneratedData, IconGroupEqualsGeneratorOutput)
{
#ifndef KALVEX_GENERATE_ICON
    GTEST_SKIP() << "the icon generator is not built";
#else
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const fs::path icon = scratch.path / "icon.ico";
    ASSERT_EQ(std::system((quote(KALVEX_GENERATE_ICON) + " " + quote(icon)).c_str()), 0);
    EXPECT_TRUE(readAll(icon) == readAll(kSource / "app/resources/icon.ico")) << "app/resources/icon.ico is stale";
#endif
}
