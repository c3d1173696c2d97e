// Broken run-time files, one at a time: every file of data/ and Shaders/ missing, empty, cut to
// half its length or overwritten with random bytes. Whatever the damage, the program never
// crashes or hangs; a file it needs shows the message its reader's owner gives and the start-up
// ends cleanly, and a file it may do without (settings, companions) lets it start and draw.
// Nothing outside the scratch directory is touched. The table follows the files present.
#include "session.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr int frames = 20;
constexpr double runSeconds = 120;  // start-up and 20 frames on a software renderer, tests side by side

const char* const sceneFailed = "MessageBox: ERROR: Couldn't initialize scene.";

enum class Damage { Missing, Empty, Half, Random };

const char* damageName(Damage damage)
{
    switch (damage) {
    case Damage::Missing: return "Missing";
    case Damage::Empty: return "Empty";
    case Damage::Half: return "Half";
    case Damage::Random: return "Random";
    }
    return "";
}

// What the program may do with the damaged file: start and draw, or end its start-up with the
// file's own message (empty: none of its own) followed by the scene's.
struct Outcome {
    bool mayStart = false;
    bool mayFail = false;
    std::string ownMessage;         // the whole line, or its beginning when `messagePrefix`
    bool messagePrefix = false;
    std::string messageWhenStarts;  // a line that must appear when it starts (the settings question)
};

struct Row {
    std::string path;  // relative to the run directory, '/' separated
    Damage damage;
    Outcome outcome;
};

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// File names of the textures the scene files name (*BITMAP "..."), lower case, without folders.
std::set<std::string> namedTextures(const fs::path& source)
{
    std::set<std::string> names;
    const std::regex bitmap("\\*BITMAP\\s+\"([^\"]*)\"");
    for (const auto& entry : fs::recursive_directory_iterator(source / "data")) {
        if (entry.path().extension() != ".ase") {
            continue;
        }
        const std::string text = readFile(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), bitmap); it != std::sregex_iterator(); ++it) {
            std::string name = (*it)[1];
            const size_t slash = name.find_last_of("/\\");
            names.insert(lowerCase(slash == std::string::npos ? name : name.substr(slash + 1)));
        }
    }
    return names;
}

Outcome outcomeFor(const std::string& path, Damage damage, const std::set<std::string>& textures)
{
    const std::string name = lowerCase(fs::path(path).filename().string());
    const std::string extension = lowerCase(fs::path(path).extension().string());
    const bool gone = damage == Damage::Missing;
    // A file cut in half may still read (a picture decoder can fill the missing rows, a program
    // can end at a line break); one that is missing, empty or random never does.
    const bool mayStillRead = damage == Damage::Half;
    Outcome outcome;

    if (path == "data/init.txt") {
        // The settings are optional; without the file the full-screen question is asked and its
        // default answer taken.
        outcome.mayStart = true;
        if (gone) {
            outcome.messageWhenStarts = "MessageBox: Start FullScreen?: Would You Like To Run In Fullscreen Mode?";
        }
    } else if (extension == ".ase") {
        // A missing scene file is reported by the model; the reader itself reports nothing. An
        // empty file is an empty scene; one that ends inside a block fails the read.
        outcome.mayStart = damage == Damage::Empty || damage == Damage::Random;
        outcome.mayFail = damage != Damage::Empty;
        if (gone) {
            outcome.ownMessage = "MessageBox: Error: Unable to find the file: " + path + "!";
        }
    } else if (name == "vs11_shadow_volume_extrusion.txt") {
        // Read only once the volumes are to be extruded by the program (F7, --extrusion gpu).
        outcome.mayStart = true;
    } else if (path.rfind("Shaders/", 0) == 0) {
        const std::string kind = name.rfind("vs", 0) == 0 ? "vertex" : "pixel";
        outcome.mayFail = true;
        outcome.mayStart = mayStillRead;
        if (gone) {
            outcome.ownMessage = "MessageBox: Couldn't find file for " + kind + " shader: " + path;
        } else {
            outcome.ownMessage = "MessageBox: ERROR in " + kind + " shader: " + path + ": ";
            outcome.messagePrefix = true;
        }
    } else if (path == "data/font.bmp" || textures.count(name) != 0) {
        // Font and material textures are loaded by the texture service, which names the path.
        outcome.mayFail = true;
        outcome.mayStart = mayStillRead;
        outcome.ownMessage = "MessageBox: Nen\xc3\xa1jden\xc3\xbd s\xc3\xba" "bor: " + path;
    } else {
        // Companions (a ready normal map that does not load, or a height map that does not
        // read, gives way to the next candidate and at last to the colour texture) and files no
        // one reads.
        outcome.mayStart = true;
    }
    return outcome;
}

std::vector<Row> rows()
{
    std::vector<Row> table;
    const fs::path source = KALVEX_SOURCE_DIR;
    if (!fs::exists(source / "data")) {
        return table;
    }
    const std::set<std::string> textures = namedTextures(source);
    std::vector<std::string> paths;
    for (const char* folder : {"data", "Shaders"}) {
        if (!fs::exists(source / folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name[0] != '.') {
                paths.push_back(fs::relative(entry.path(), source).generic_string());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        for (Damage damage : {Damage::Missing, Damage::Empty, Damage::Half, Damage::Random}) {
            table.push_back({path, damage, outcomeFor(path, damage, textures)});
        }
    }
    return table;
}

void damageFile(const fs::path& file, Damage damage)
{
    const std::string original = readFile(file);
    if (damage == Damage::Missing) {
        fs::remove(file);
        return;
    }
    std::string replaced;
    if (damage == Damage::Half) {
        replaced = original.substr(0, original.size() / 2);
    } else if (damage == Damage::Random) {
        // The same bytes on every run: seeded by the file's name.
        const std::string name = file.filename().string();
        std::seed_seq seed(name.begin(), name.end());
        std::mt19937 random(seed);
        replaced.resize(original.size());
        for (char& c : replaced) {
            c = static_cast<char>(random() & 0xFF);
        }
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << replaced;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.path << " " << damageName(row.damage); }

class BadData : public ::testing::TestWithParam<Row> {};

TEST_P(BadData, NeverCrashesAndReportsWhatItMust)
{
    const Row& row = GetParam();
    e2e::Session session;
    if (const std::string why = session.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const fs::path source = KALVEX_SOURCE_DIR;
    const e2e::FileStates sourceBefore = e2e::fileStates(source / "data");
    const e2e::FileStates shadersBefore = e2e::fileStates(source / "Shaders");
    damageFile(session.directory() / row.path, row.damage);
    e2e::FileStates expectedAfter = e2e::fileStates(session.directory(), "home");
    expectedAfter["stderr.txt"] = {};

    ASSERT_TRUE(session.start({"--frames", std::to_string(frames)}));
    const bool ended = session.runner.waitForExit(runSeconds);
    const std::string errors = session.standardError();
    ASSERT_TRUE(ended) << "still running after " << runSeconds << " s:\n" << errors;
    EXPECT_LT(session.runner.exitStatus(), 128) << "killed by a signal:\n" << errors;
    EXPECT_EQ(session.runner.exitStatus(), 0) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;

    const std::vector<std::string> boxes = e2e::linesStartingWith(errors, "MessageBox: ");
    const bool started = errors.find("trace: scene ready") != std::string::npos;
    if (started) {
        EXPECT_TRUE(row.outcome.mayStart) << "started although the file is needed:\n" << errors;
        EXPECT_NE(errors.find("trace: ended after " + std::to_string(frames) + " frames"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("GL error"), std::string::npos) << errors;
        std::vector<std::string> expected;
        if (!row.outcome.messageWhenStarts.empty()) {
            expected.push_back(row.outcome.messageWhenStarts);
        }
        EXPECT_EQ(boxes, expected) << errors;
    } else {
        ASSERT_TRUE(row.outcome.mayFail) << "did not start:\n" << errors;
        ASSERT_FALSE(boxes.empty()) << errors;
        EXPECT_EQ(boxes.back(), sceneFailed) << errors;
        if (row.outcome.ownMessage.empty()) {
            EXPECT_EQ(boxes.size(), 1u) << errors;
        } else {
            ASSERT_EQ(boxes.size(), 2u) << errors;
            if (row.outcome.messagePrefix) {
                EXPECT_EQ(boxes[0].rfind(row.outcome.ownMessage, 0), 0u) << boxes[0];
            } else {
                EXPECT_EQ(boxes[0], row.outcome.ownMessage);
            }
        }
    }

    // Only the standard-error file is new; the scratch copy of the files is as it was left, and
    // the source tree's data is untouched.
    e2e::FileStates after = e2e::fileStates(session.directory(), "home");
    after["stderr.txt"] = {};
    EXPECT_EQ(after, expectedAfter);
    EXPECT_EQ(e2e::fileStates(source / "data"), sourceBefore);
    EXPECT_EQ(e2e::fileStates(source / "Shaders"), shadersBefore);
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = info.param.path + "_" + damageName(info.param.damage);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RunTimeFiles, BadData, ::testing::ValuesIn(rows()), rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BadData);

}  // namespace
