#include "app/process/settings.h"

#include "app/process/globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Expected {
    int width = 800;
    int height = 600;
    int colorBits = 16;
    bool fullScreen = true;
    bool english = true;
    bool synchronization = false;
    int multiSample = 0;
    bool ask = false;
};

struct Case {
    const char* name;
    std::string text;
    Expected expected;
};

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path() /
               ("kalvex_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
        resetGlobals();
    }
    void TearDown() override
    {
        std::filesystem::remove(path);
        resetGlobals();
    }
    static void resetGlobals()
    {
        startupSettings = StartupSettings{};
        englishLanguage = true;
    }
    bool readText(const std::string& text)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return readStartupSettingsFile(path.c_str());
    }
    std::filesystem::path path;
};

void expectSettings(const Expected& e, bool ask, const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(startupSettings.width, e.width);
    EXPECT_EQ(startupSettings.height, e.height);
    EXPECT_EQ(startupSettings.colorBits, e.colorBits);
    EXPECT_EQ(startupSettings.fullScreen, e.fullScreen);
    EXPECT_EQ(englishLanguage, e.english);
    EXPECT_EQ(startupSettings.synchronization, e.synchronization);
    EXPECT_EQ(startupSettings.multiSample, e.multiSample);
    EXPECT_EQ(ask, e.ask);
}

Expected with(void (*change)(Expected&))
{
    Expected e;
    change(e);
    return e;
}

TEST_F(SettingsFile, InterpretsLinesAsTheFileDescribesThem)
{
    const std::string longLine = "width=" + std::string(93, '1') + "height=480\n";  // 99 + "height=480"
    const Case cases[] = {
        {"empty file: defaults, no question", "", Expected{}},
        {"key case, blanks, trailing comment", "Width = 1024 // wide\n", with([](Expected& e) { e.width = 1024; })},
        {"blank inside the key", "full screen = no\n", with([](Expected& e) { e.fullScreen = false; })},
        {"key alone gives 0, then the default", "width\nheight\ncolorbit\n", Expected{}},
        {"zero values become defaults", "width=0\nheight=0\ncolorbit=0\n", Expected{}},
        {"negative values stay", "width=-5\ncolorbit=-1\n",
         with([](Expected& e) { e.width = -5; e.colorBits = -1; })},
        {"a second '=' is skipped", "height==720\n", with([](Expected& e) { e.height = 720; })},
        {"malformed number reads its leading digits", "width=12ab3\nheight=x\n",
         with([](Expected& e) { e.width = 12; })},
        {"fullscreen 'm' asks and keeps the value", "fullscreen=Maybe\n", with([](Expected& e) { e.ask = true; })},
        {"earlier no survives a later m", "fullscreen=n\nfullscreen=m\n",
         with([](Expected& e) { e.fullScreen = false; e.ask = true; })},
        {"values beginning with a mean yes", "fullscreen=n\nfullscreen=always\nsynchronization=Always\n",
         with([](Expected& e) { e.synchronization = true; })},
        {"unknown yes/no values change nothing", "fullscreen=off\nsynchronization=1\n", Expected{}},
        {"later lines override", "width=640\nwidth=1280\nsynchronization=y\nsynchronization=N\n",
         with([](Expected& e) { e.width = 1280; })},
        {"language 1 is Slovak", "language=1\n", with([](Expected& e) { e.english = false; })},
        {"language 2 changes nothing", "language=1\nlanguage=2\n", with([](Expected& e) { e.english = false; })},
        {"language 0 is English again", "language=1\nlanguage=0\n", Expected{}},
        {"multisample unchecked", "multisample=7\n", with([](Expected& e) { e.multiSample = 7; })},
        {"CRLF: the number reads the same", "width=1024\r\nfullscreen=no\r\n",
         with([](Expected& e) { e.width = 1024; e.fullScreen = false; })},
        {"whole-line comments and unknown keys", "// width=1\n/ height=2\ndepth=24\n=5\n", Expected{}},
        {"no final newline", "height=768", with([](Expected& e) { e.height = 768; })},
        {"150 characters read as two lines", longLine, with([](Expected& e) { e.width = INT_MAX; e.height = 480; })},
        {"values beyond 32 bits saturate", "width=99999999999\nheight=-99999999999\n",
         with([](Expected& e) { e.width = INT_MAX; e.height = INT_MIN; })},
    };
    for (const Case& c : cases) {
        resetGlobals();
        const bool ask = readText(c.text);
        expectSettings(c.expected, ask, c.name);
    }
}

TEST_F(SettingsFile, MissingFileAsksAndKeepsWhatIsThere)
{
    startupSettings.width = 0;  // not corrected: without a file nothing is read or reapplied
    EXPECT_TRUE(readStartupSettingsFile(path.c_str()));
    EXPECT_EQ(startupSettings.width, 0);
    EXPECT_TRUE(startupSettings.fullScreen);
}

TEST(SettingsLine, SplitsPiecesOfAtMost99Characters)
{
    struct LineCase {
        std::string text;
        std::string firstKey, firstValue, secondKey, secondValue;
    };
    const LineCase cases[] = {
        {"Width = 1024 // comment\n", "Width", "1024", "", ""},
        {"a\tb = c d\n", "ab", "cd", "", ""},
        {"key=value\r\n", "key", "value\r", "", ""},
        {"key=val/ue\r\n", "key", "val", "", ""},
        {"k=v=w\n", "k", "vw", "", ""},
        {std::string(99, 'k') + "=v\n", std::string(99, 'k'), "", "", "v"},
        {"x=" + std::string(97, '5') + "tail=1\n", "x", std::string(97, '5'), "tail", "1"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), file);
        std::rewind(file);
        char line[100], key[100], value[100];
        ASSERT_TRUE(readSettingsLine(line, file, key, value, 100));
        EXPECT_LE(std::string(line).size(), 99u);
        EXPECT_EQ(key, c.firstKey);
        EXPECT_EQ(value, c.firstValue);
        if (readSettingsLine(line, file, key, value, 100)) {
            EXPECT_EQ(key, c.secondKey);
            EXPECT_EQ(value, c.secondValue);
            EXPECT_FALSE(readSettingsLine(line, file, key, value, 100));
        } else {
            EXPECT_TRUE(c.secondKey.empty() && c.secondValue.empty());
        }
        EXPECT_EQ(line[0], '\0');
        std::fclose(file);
    }
}

TEST(SettingsNumber, ReadsAsAtoiWithoutOverflow)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"42", 42}, {"-7", -7}, {"+8", 8}, {"\r", 0}, {"12\r", 12}, {"\v3", 3}, {"--3", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
        {"000000000000000000000012", 12},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(settingsNumber(text), number) << '"' << text << '"';
    }
}

}  // namespace
