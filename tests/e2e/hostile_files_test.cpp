// Hostile inputs through the real program, one per row, each put in place of the file it attacks
// (or of the conditions it runs in): FIFOs, devices and directories under data files' names,
// endless files with a termination signal while they load, pictures and shader texts that claim
// more than any texture or program holds, settings at the integer edge,
// screenshot names taken by links and FIFOs, a full disk, an X server that goes away. Every row
// must end within its bound with the message boxes it expects, without a sanitizer report, with a
// peak resident memory under 400 MB, and with nothing written outside its run directory.
//
// A row is a file path, a way to plant the input there, the boxes expected, and optionally what
// the test does while the program runs and what it checks afterwards. To add one, append it to
// rows() below; the planting helpers in `plant` and the actions in `act` cover the usual cases.
#include "session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Peak resident memory of the whole program. Under AddressSanitizer its shadow memory and
// quarantine add some 400 MB to any run, so the bound is held only by the plain build.
constexpr long memoryBoundKilobytes = 400 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryMeasured = false;
#else
constexpr bool memoryMeasured = true;
#endif
#else
constexpr bool memoryMeasured = true;
#endif
// A bound to catch a hang, not a measure of speed: start-up and 20 frames on a software renderer
// with tests side by side take a few seconds.
constexpr double runSeconds = 120;
// After a termination signal the program must end at once; a load of the endless file planted
// for those rows would take most of an hour.
constexpr double afterSignalSeconds = 20;

const std::string box = "MessageBox: ";
const std::string sceneFailed = box + "ERROR: Couldn't initialize scene.";
const std::string fullScreenQuestion = box + "Start FullScreen?: Would You Like To Run In Fullscreen Mode?";
const std::string textureMissing = box + "Nen\xc3\xa1jden\xc3\xbd s\xc3\xba" "bor: ";
const std::string sceneFile = "data/020dxmodel/room.ase";
const std::string pixelShader = "Shaders/020_Kalvex/ps11_2_AD_cube_normalizer.txt";

// Where a row works: the program's run directory and a folder beside it that must stay as the
// row left it (links that point out of the run directory point into it).
struct Places {
    fs::path run;
    fs::path outside;
};

// Thrown by a plant that cannot be made on this machine; the row is skipped with the reason.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Puts the hostile input at `file` (the original is gone already; the run directory itself when
// the row names no path). What it returns is kept until
// the row's checks are done (a mount to undo, for instance).
using Plant = std::function<std::shared_ptr<void>(const fs::path& file, const Places& places)>;
// What the test does while the program runs; it returns once the row's state is reached.
using Action = std::function<void(e2e::Session& session, const Places& places)>;
// Checks of the row's own after the run.
using Check = std::function<void(const Places& places, const std::string& errors)>;

struct Row {
    std::string name;
    std::string path;  // relative to the run directory; empty when the row plants nothing
    Plant plant;
    // Every message box line expected, in order; an entry ending in '*' matches lines that begin
    // with the rest.
    std::vector<std::string> boxes;
    // A line the standard error must hold (the normal end: "trace: ended after 20 frames").
    std::string mustSay = "trace: ended after 20 frames";
    Action during;
    Check after;
    std::vector<std::string> arguments = {"--frames", "20"};
    std::vector<std::string> environment;
    // A pattern of the paths the run may add to the run directory (screenshots) or that `during`
    // changes itself.
    std::string mayCreate;
    int exitStatus = 0;
    double bound = runSeconds;  // seconds, from the end of `during`
    // The program's data segment limit (RLIMIT_DATA) in bytes; 0 for none. Rows with a limit are
    // skipped under AddressSanitizer, whose shadow memory alone is beyond any such limit.
    unsigned long long dataLimit = 0;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

namespace plant {

Plant fifo()
{
    return [](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        EXPECT_EQ(mkfifo(file.c_str(), 0644), 0) << file;
        return nullptr;
    };
}

Plant linkTo(const std::string& target)
{
    return [target](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        fs::create_symlink(target, file);
        return nullptr;
    };
}

// A link to a name in the folder outside the run directory, where nothing exists.
Plant danglingLinkOutside(const std::string& name)
{
    return [name](const fs::path& file, const Places& places) -> std::shared_ptr<void> {
        fs::create_symlink(places.outside / name, file);
        return nullptr;
    };
}

Plant directory()
{
    return [](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        fs::create_directory(file);
        return nullptr;
    };
}

Plant text(const std::string& content)
{
    return [content](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        std::ofstream(file, std::ios::binary) << content;
        return nullptr;
    };
}

// A file of `size` bytes that holds no data (zeros, taking no room on the disk).
Plant sparse(std::uintmax_t size)
{
    return [size](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        std::ofstream(file, std::ios::binary).close();
        fs::resize_file(file, size);
        return nullptr;
    };
}

// The run directory on a file system of its own with `free` bytes left: a small tmpfs in a mount
// namespace of the test's own (which its program inherits and which ends with the test), holding
// a fresh copy of the run-time files and a filler. Needs the right to mount (root).
Plant fullDisk(std::uintmax_t free)
{
    return [free](const fs::path& run, const Places&) -> std::shared_ptr<void> {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            throw Unavailable("no mount namespace for a small file system (needs root)");
        }
        if (mount("tmpfs", run.c_str(), "tmpfs", 0, "size=16m") != 0) {
            throw Unavailable("tmpfs could not be mounted");
        }
        std::shared_ptr<void> mounted(nullptr, [run](void*) { umount2(run.c_str(), MNT_DETACH); });
        test::ScratchDirectory::copyRunTimeFilesInto(run);
        // Filled up, then as much given back as may be left.
        const fs::path filler = run / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(65536, '\0');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        const std::uintmax_t size = fs::file_size(filler);
        fs::resize_file(filler, size > free ? size - free : 0);
        return mounted;
    };
}

// A copy of a file of the source tree (a fuzz regression input, for one).
Plant copyOf(const std::string& relative)
{
    return [relative](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        fs::copy_file(fs::path(KALVEX_SOURCE_DIR) / relative, file);
        return nullptr;
    };
}

// The shipped ceiling texture (256 x 256, 4 kB) with its frame header claiming edge x edge: a
// file cut short after its first rows.
Plant jpegClaiming(unsigned edge)
{
    return [edge](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        std::ifstream in(fs::path(KALVEX_SOURCE_DIR) / "data/020dxmodel/ceiling.jpg", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Markers from the start of image on: the baseline frame header holds the size.
        size_t at = 2;
        while (at + 9 <= bytes.size() && static_cast<unsigned char>(bytes[at + 1]) != 0xC0) {
            at += 2 + (static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
        }
        if (at + 9 > bytes.size()) {
            throw Unavailable("the ceiling texture has no baseline frame header");
        }
        for (size_t field : {at + 5, at + 7}) {
            bytes[field] = static_cast<char>(edge >> 8);
            bytes[field + 1] = static_cast<char>(edge & 0xFF);
        }
        std::ofstream(file, std::ios::binary) << bytes;
        return nullptr;
    };
}

// A scene file of `text` followed by nothing (zeros that take no room on the disk) up to `size`
// bytes: the size a reader's allowance grows with, at no cost to the test.
Plant paddedText(const std::string& text, std::uintmax_t size)
{
    return [text, size](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        std::ofstream(file, std::ios::binary) << text;
        fs::resize_file(file, std::max<std::uintmax_t>(size, text.size()));
        return nullptr;
    };
}

std::string sourceFile(const std::string& relative)
{
    std::ifstream in(fs::path(KALVEX_SOURCE_DIR) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shipped room with `materials` (whole *MATERIAL blocks) added at the end of its material
// list, where no object refers to them, padded to `size` bytes as paddedText does.
Plant roomWithMaterials(const std::string& materials, std::uintmax_t size = 0)
{
    return [materials, size](const fs::path& file, const Places& places) -> std::shared_ptr<void> {
        std::string room = sourceFile("data/020dxmodel/room.ase");
        const size_t firstObject = room.find("*GEOMOBJECT");
        const size_t listEnd = room.rfind('}', firstObject);
        if (firstObject == std::string::npos || listEnd == std::string::npos) {
            throw Unavailable("the shipped room has no material list before its objects");
        }
        room.insert(listEnd, materials);
        return paddedText(room, size)(file, places);
    };
}

// A progressive JPEG of 1 MB whose frame claims 4096 x 4096 and whose scans hold no data: the
// first scan header of a small progressive file, repeated. Each scan walks every block again.
Plant jpegOfManyEmptyScans()
{
    return [](const fs::path& file, const Places&) -> std::shared_ptr<void> {
        const std::string small = sourceFile("fuzz/corpus/jpeg/progressive16.jpg");
        std::string head;
        std::string scan;
        for (size_t at = 2; at + 4 <= small.size();) {
            const auto marker = static_cast<unsigned char>(small[at + 1]);
            const size_t length = static_cast<unsigned char>(small[at + 2]) << 8 | static_cast<unsigned char>(small[at + 3]);
            if (marker == 0xDA) {
                head = small.substr(0, at);
                scan = small.substr(at, 2 + length);
                break;
            }
            at += 2 + length;
        }
        const size_t frame = head.find("\xFF\xC2");
        if (scan.empty() || frame == std::string::npos || frame + 9 > head.size()) {
            throw Unavailable("the progressive fuzz input has no frame or scan header");
        }
        // Height and width of the progressive frame header.
        for (size_t field : {frame + 5, frame + 7}) {
            head[field] = 0x10;
            head[field + 1] = 0x00;
        }
        std::ofstream out(file, std::ios::binary);
        out << head;
        for (size_t written = head.size(); written < (1u << 20); written += scan.size()) {
            out << scan;
        }
        out << "\xFF\xD9";
        return nullptr;
    };
}

}  // namespace plant

namespace act {

bool waitFor(e2e::Session& session, const std::string& text, int count = 1)
{
    const bool seen = session.runner.waitForOutput(text, runSeconds, count);
    EXPECT_TRUE(seen) << "never said \"" << text << "\":\n" << session.standardError();
    return seen;
}

std::string mainWindow(e2e::Session& session)
{
    const std::string window = session.runner.waitForWindow("020_Kalvex", runSeconds);
    EXPECT_FALSE(window.empty()) << session.standardError();
    return window;
}

// True when a top-level window of the display has this title. (A message box's window carries no
// process id, and its title is not one xdotool finds; the display is the test's own.)
bool topWindowNamed(e2e::Session& session, const std::string& title)
{
    Display* display = XOpenDisplay(session.display.name().c_str());
    if (display == nullptr) {
        return false;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            // SDL gives the title as UTF-8, which XFetchName does not return.
            XTextProperty name{};
            if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
                found = title == reinterpret_cast<const char*>(name.value);
                XFree(name.value);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// Sends the signal once the line has been written `count` times.
Action signalAfter(const std::string& text, int number, int count = 1)
{
    return [=](e2e::Session& session, const Places&) {
        if (waitFor(session, text, count)) {
            EXPECT_TRUE(session.runner.signal(number));
        }
    };
}

// Presses F12 once the scene is drawn, waits until `done` holds (a file there, a line written),
// then closes the window.
Action screenshot(std::function<bool(e2e::Session&, const Places&)> done)
{
    return [done](e2e::Session& session, const Places& places) {
        if (!waitFor(session, "trace: scene ready")) {
            return;
        }
        const std::string window = mainWindow(session);
        EXPECT_TRUE(session.runner.pressKeys(window, "F12"));
        bool reached = false;
        for (int i = 0; i < runSeconds * 20 && !(reached = done(session, places)); ++i) {
            usleep(50000);
        }
        EXPECT_TRUE(reached) << session.standardError();
        EXPECT_TRUE(session.runner.closeWindow(window));
    };
}

Action screenshotTo(const std::string& name)
{
    return screenshot([name](e2e::Session&, const Places& places) { return fs::exists(places.run / name); });
}

}  // namespace act

// Every screenshot the run left is a whole picture of the screen (1024 x 768 on the test's display).
void expectWholeScreenshots(const Places& places, const std::string&)
{
    const std::uintmax_t whole = 54 + 1024 * 3 * 768;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(places.run)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("screen", 0) == 0 && entry.is_regular_file() && !entry.is_symlink()) {
            EXPECT_EQ(entry.file_size(), whole) << name;
            ++count;
        }
    }
    EXPECT_GT(count, 0);
}

std::vector<Row> rows()
{
    const std::vector<std::string> sceneMissing = {box + "Error: Unable to find the file: " + sceneFile + "!",
                                                   sceneFailed};
    const std::vector<std::string> noFrameLimit = {};
    // An endless scene file: a terabyte of nothing (reading it would take most of an hour).
    const Plant endless = plant::sparse(std::uintmax_t{1} << 40);
    std::vector<Row> table;

    // Only regular files are data files; anything else under a data file's name is missing.
    for (const auto& [kind, planted] : std::vector<std::pair<std::string, Plant>>{
             {"Fifo", plant::fifo()}, {"DevZero", plant::linkTo("/dev/zero")}, {"Directory", plant::directory()}}) {
        // Settings that cannot be read: the defaults, and the full-screen question.
        table.push_back({.name = std::string("Settings").append(kind), .path = "data/init.txt", .plant = planted,
                         .boxes = {fullScreenQuestion}});
        table.push_back({.name = std::string("Scene").append(kind), .path = sceneFile, .plant = planted,
                         .boxes = sceneMissing, .mustSay = {}});
    }
    table.push_back({.name = "TextureFifo", .path = "data/020dxmodel/stone.jpg", .plant = plant::fifo(),
                     .boxes = {textureMissing + "data/020dxmodel/stone.jpg", sceneFailed}, .mustSay = {}});
    table.push_back({.name = "FontFifo", .path = "data/font.bmp", .plant = plant::fifo(),
                     .boxes = {textureMissing + "data/font.bmp", sceneFailed}, .mustSay = {}});
    // A height map that cannot be read gives way to the colour texture.
    table.push_back({.name = "HeightMapFifo", .path = "data/020dxmodel/cratebump.bmp", .plant = plant::fifo()});
    table.push_back({.name = "ShaderFifo", .path = pixelShader, .plant = plant::fifo(),
                     .boxes = {box + "Couldn't find file for pixel shader: " + pixelShader, sceneFailed},
                     .mustSay = {}});
    table.push_back({.name = "ShaderDevZero", .path = pixelShader, .plant = plant::linkTo("/dev/zero"),
                     .boxes = {box + "Couldn't find file for pixel shader: " + pixelShader, sceneFailed},
                     .mustSay = {}});

    // Pictures that claim more texels than the largest texture holds are refused before anything
    // is allocated for them, as is a PNG chunk that claims more bytes than the file has; a picture
    // within the bound costs what a texture of that size costs, however few bytes describe it.
    const std::string texture = "data/020dxmodel/stone.jpg";
    const std::vector<std::string> textureRefused = {textureMissing + texture, sceneFailed};
    table.push_back({.name = "TextureJpegClaiming16384Square", .path = texture,
                     .plant = plant::jpegClaiming(16384), .boxes = textureRefused, .mustSay = {}});
    table.push_back({.name = "TexturePngOfZeros16384Square", .path = texture,
                     .plant = plant::copyOf("fuzz/corpus/picture/png_of_zeros_16384_square.png"),
                     .boxes = textureRefused, .mustSay = {}});
    table.push_back({.name = "TexturePngIdatClaiming0x72000036Bytes", .path = texture,
                     .plant = plant::copyOf("fuzz/corpus/picture/png_idat_claims_0x72000036_bytes.png"),
                     .boxes = textureRefused, .mustSay = {}});
    table.push_back({.name = "TextureJpegCutAfterClaiming4096Square", .path = texture,
                     .plant = plant::jpegClaiming(4096)});
    // Height maps: within the bound a 4 kB JPEG or a 22-byte run-length TGA claiming 4096 x 4096
    // becomes a normal map of that size (the TGA's missing pixels zero); beyond it, the picture
    // gives way to the colour texture's own heights.
    table.push_back({.name = "HeightMapJpegClaiming4096Square", .path = "data/020dxmodel/wallbump.jpg",
                     .plant = plant::jpegClaiming(4096)});
    table.push_back({.name = "HeightMapJpegClaiming16384Square", .path = "data/020dxmodel/wallbump.jpg",
                     .plant = plant::jpegClaiming(16384)});
    table.push_back({.name = "HeightMapTgaRunClaiming4096Square", .path = "data/020dxmodel/ceilingbump.tga",
                     .plant = plant::copyOf("fuzz/corpus/tga/run_length_claims_4096_square.tga")});
    // Shader texts beyond 1 MB are refused unread with the failed program's box; a sparse file of
    // 8 GiB among them.
    const std::string vertexShader = "Shaders/020_Kalvex/vs10_Diffuse_Specular_with_cubemap_normalizer.txt";
    const std::string tooLarge = box + "ERROR in pixel shader: " + pixelShader + ": " + pixelShader +
                                 ": error: the file holds ";
    table.push_back({.name = "ShaderSparse8GiB", .path = pixelShader, .plant = plant::sparse(std::uintmax_t{8} << 30),
                     .boxes = {tooLarge + "8589934592 bytes; a shader text may hold at most 1048576 bytes*", sceneFailed},
                     .mustSay = {}});
    table.push_back({.name = "ShaderOneByteOver1MB", .path = pixelShader,
                     .plant = plant::text("ps.1.1\n" + std::string((1u << 20) + 1 - 7, ' ')),
                     .boxes = {tooLarge + "1048577 bytes; a shader text may hold at most 1048576 bytes*", sceneFailed},
                     .mustSay = {}});
    // A matrix macro over two input registers is refused by the assembler, with its line.
    table.push_back({.name = "ShaderMatrixMacroOverTwoInputs", .path = vertexShader,
                     .plant = plant::text("vs.1.0\nm4x4 oPos, v0, v0\n"),
                     .boxes = {box + "ERROR in vertex shader: " + vertexShader + ": " + vertexShader +
                                   "(2): error: only one input register may be read per instruction*",
                               sceneFailed},
                     .mustSay = {}});
    // A texture or height map of gigabytes that hold nothing is refused unread.
    table.push_back({.name = "TextureSparseGigabytes", .path = texture, .plant = plant::sparse(std::uintmax_t{2} << 30),
                     .boxes = textureRefused, .mustSay = {}});
    table.push_back({.name = "HeightMapSparseGigabytes", .path = "data/020dxmodel/cratebump.bmp",
                     .plant = plant::sparse(std::uintmax_t{2} << 30)});

    // Sizes at the integer edge: no window can be that large, and the frame added around the
    // client size must not overflow on the way.
    for (const char* mode : {"no", "yes"}) {
        table.push_back({.name = std::string("SettingsSizeBeyondAnyWindowFullScreen").append(mode),
                         .path = "data/init.txt",
                         .plant = plant::text(std::string("width = 99999999999\nheight = 99999999999\nfullscreen = ")
                                                  .append(mode)
                                                  .append("\n")),
                         .boxes = {box + "ERROR: Window Creation Error."}, .mustSay = {}});
    }

    // Screenshot names taken by a link that points out of the run directory and goes nowhere,
    // and by a FIFO: both count as taken, the picture goes to the next name, whole.
    const std::string laterScreenshots = "screen0(0[1-9]|[1-9][0-9])\\.bmp";
    table.push_back({.name = "ScreenshotNameTakenByADanglingLink", .path = "screen000.bmp",
                     .plant = plant::danglingLinkOutside("stolen.bmp"), .mustSay = "trace: ended",
                     .during = act::screenshotTo("screen001.bmp"), .after = expectWholeScreenshots,
                     .arguments = noFrameLimit, .mayCreate = laterScreenshots});
    table.push_back({.name = "ScreenshotNameTakenByAFifo", .path = "screen000.bmp", .plant = plant::fifo(),
                     .mustSay = "trace: ended", .during = act::screenshotTo("screen001.bmp"),
                     .after = expectWholeScreenshots, .arguments = noFrameLimit, .mayCreate = laterScreenshots});
    // On a full disk nothing is left behind, not even a cut file, and one line says why.
    table.push_back(
        {.name = "ScreenshotOnAFullDisk", .plant = plant::fullDisk(256 * 1024), .mustSay = "trace: ended",
         .during = act::screenshot([](e2e::Session& session, const Places&) {
             return session.standardError().find("screenshot screen000.bmp not written: No space left on device") !=
                    std::string::npos;
         }),
         .arguments = noFrameLimit, .environment = {"MESA_SHADER_CACHE_DISABLE=true"}});

    // The window destroyed by another client ends the program as a close does.
    table.push_back({.name = "WindowDestroyedByAnotherClient", .mustSay = "trace: ended after",
                     .during =
                         [](e2e::Session& session, const Places&) {
                             if (act::waitFor(session, "trace: scene ready")) {
                                 EXPECT_TRUE(session.runner.destroyWindow(act::mainWindow(session)));
                             }
                         },
                     .arguments = noFrameLimit});
    // The X server gone while F12 is held: one line, status 1, and every screenshot left whole.
    table.push_back({.name = "XServerGoneWhileTakingScreenshots",
                     .mustSay = "The connection to the X server was lost; the program ends.",
                     .during =
                         [](e2e::Session& session, const Places& places) {
                             if (!act::waitFor(session, "trace: scene ready")) {
                                 return;
                             }
                             const std::string window = act::mainWindow(session);
                             EXPECT_TRUE(session.runner.xdotool("windowfocus --sync " + window + " keydown F12"));
                             for (int i = 0; i < runSeconds * 20 && !fs::exists(places.run / "screen001.bmp"); ++i) {
                                 usleep(50000);
                             }
                             session.display.stop();
                         },
                     .after =
                         [](const Places& places, const std::string& errors) {
                             expectWholeScreenshots(places, errors);
                             EXPECT_EQ(test::countOf(errors, "X server"), 1) << errors;
                         },
                     .arguments = noFrameLimit, .mayCreate = "screen[0-9][0-9][0-9]\\.bmp", .exitStatus = 1});

    // Sizes a window can have but the desktop cannot show: a window no larger than the desktop, as
    // the system limits it; full screen, no such display mode, so no device.
    table.push_back({.name = "SettingsSizeBeyondTheDesktopWindowed", .path = "data/init.txt",
                     .plant = plant::text("width = 8192\nheight = 8192\nfullscreen = no\n")});
    table.push_back({.name = "SettingsSizeBeyondTheDesktopFullScreen", .path = "data/init.txt",
                     .plant = plant::text("width = 8192\nheight = 8192\nfullscreen = yes\n"),
                     .boxes = {box + "Error: Couldn't create Direct3D device interface."}, .mustSay = {}});

    // Work in proportion to the file: a JPEG of many empty scans is refused past the largest scan
    // count, not decoded scan by scan for minutes.
    table.push_back({.name = "TextureJpegOfManyEmptyScans", .path = texture, .plant = plant::jpegOfManyEmptyScans(),
                     .boxes = textureRefused, .mustSay = {}});
    // One picture named in many spellings is one texture and one normal map: a 4 kB JPEG claiming
    // 2048 x 2048 (16 MB a texture, as much again its normal map) named 24 ways.
    {
        std::string materials;
        for (const std::string& spelling : std::vector<std::string>{"big.jpg", "./big.jpg", ".//big.jpg", "./././big.jpg", "x/../big.jpg", "y/../big.jpg", "link.jpg",
              "./link.jpg", "C:\\maps\\big.jpg", "D:\\big.jpg", "y/./../big.jpg", "././link.jpg"}) {
            for (const std::string& folder : {std::string("data/020dxmodel/"), std::string("./data/020dxmodel/")}) {
                materials += "\t*MATERIAL 99 {\n\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"" +
                             (spelling.find(':') != std::string::npos ? spelling : folder + spelling) +
                             "\"\n\t\t}\n\t}\n";
            }
        }
        const Plant room = plant::roomWithMaterials(materials);
        const Plant big = plant::jpegClaiming(2048);
        table.push_back({.name = "SceneNamingOneTextureInManySpellings", .path = sceneFile,
                         .plant = [room, big](const fs::path& file, const Places& places) -> std::shared_ptr<void> {
                             big(file.parent_path() / "big.jpg", places);
                             fs::create_symlink("big.jpg", file.parent_path() / "link.jpg");
                             fs::create_directories(file.parent_path() / "x");
                             fs::create_directories(file.parent_path() / "y");
                             return room(file, places);
                         },
                         .mayCreate = "data/020dxmodel/(big|link)\\.jpg|data/020dxmodel/[xy]"});
    }
    // The scene reader's allowance is in bytes: sub-material counts of 65,536 records each in a
    // scene padded to 10 MB make a few tens of MB of records, not gigabytes.
    {
        std::string materials;
        for (int i = 0; i < 2000; ++i) {
            materials += "\t*MATERIAL 99 {\n\t\t*NUMSUBMTLS 65536\n\t}\n";
        }
        table.push_back({.name = "SceneOfSubMaterialCounts", .path = sceneFile,
                         .plant = plant::roomWithMaterials(materials, 10u << 20)});
    }
    // A scene whose geometry would cost more than its budget is refused as a damaged file is:
    // objects of the largest counts, in a file padded to 16 MB so that the reader's allowance
    // lets it make some of them.
    const std::string largestObject =
        "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 65536\n*MESH_VERTEX_LIST {\n}\n*MESH_NUMFACES 262144\n"
        "*MESH_FACE_LIST {\n}\n*MESH_TFACELIST {\n}\n}\n}\n";
    {
        std::string objects;
        for (int i = 0; i < 40; ++i) {
            objects += largestObject;
        }
        table.push_back({.name = "SceneOverItsBudget", .path = sceneFile, .plant = plant::paddedText(objects, 16u << 20),
                         .boxes = {sceneFailed},
                         .mustSay = sceneFile + ": the scene needs more than 1024 MiB for its textures, normal maps "
                                                "and geometry"});
        // Within its budget but beyond the memory the process may have: the reader's allocation
        // fails and the file is refused, where an uncaught failure used to end the process (134).
        std::string within;
        for (int i = 0; i < 60; ++i) {
            within += largestObject;
        }
        table.push_back({.name = "SceneOutOfMemory", .path = sceneFile, .plant = plant::paddedText(within, 64u << 20),
                         .boxes = {sceneFailed}, .mustSay = {}, .environment = {"LP_NUM_THREADS=2"},
                         .dataLimit = 200ull << 20});
    }
    // Any size below one pixel is refused the same way, at the int's edge too.
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{
             {"SettingsWidthIntMin", "width = -2147483648\nheight = 600\n"},
             {"SettingsHeightMinusOne", "width = 640\nheight = -1\n"}}) {
        for (const char* mode : {"no", "yes"}) {
            table.push_back({.name = name + "FullScreen" + mode, .path = "data/init.txt",
                             .plant = plant::text(size + "fullscreen = " + mode + "\n"),
                             .boxes = {box + "ERROR: Window Creation Error."}, .mustSay = {}});
        }
    }
    // A termination signal inside each long step of the load ends it there: the process sends it
    // to itself the first time the step asks for the ending flag, and ends quietly, status 0.
    // The model files' steps read a model given by --model in place of the box.
    const std::string objModel = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    const std::string gltfModel =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"buffers":[{"byteLength":36,"uri":)"
        R"("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,)"
        R"("count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})";
    struct Step {
        const char* name;
        std::string model;  // a file name ending in its format, or empty for the stock scene
        std::string text;
        std::string texture;  // a picture put in place of the crate's texture, or empty
    };
    for (const Step& step : std::vector<Step>{{"scene", {}, {}},
                                              {"jpeg", {}, {}},
                                              {"normal map", {}, {}},
                                              {"mip chain", {}, {}},
                                              {"linking", {}, {}},
                                              {"volumes", {}, {}},
                                              {"obj", "model.obj", objModel},
                                              {"gltf", "model.gltf", gltfModel},
                                              {"gltf parse", "model.gltf", gltfModel},
                                              {"png", {}, {}, "fuzz/corpus/picture/png_rgba_64_square.png"}}) {
        std::string name = std::string("TerminatedInStep_") + step.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        // The shadow volumes are the last steps of the start: the scene may be ready when the
        // program sees the request (its volumes left unbuilt), but no frame follows it.
        const bool lastSteps = std::string(step.name) == "linking" || std::string(step.name) == "volumes";
        Row row{.name = name, .path = step.model, .mustSay = std::string("trace: termination signal sent in ") + step.name,
                .after =
                    [lastSteps](const Places&, const std::string& errors) {
                        if (!lastSteps) {
                            EXPECT_EQ(errors.find("trace: scene ready"), std::string::npos) << errors;
                        }
                        EXPECT_EQ(errors.find("trace: ended after 20 frames"), std::string::npos) << errors;
                    },
                .environment = {std::string("KALVEX_SIGNAL_IN_STEP=") + step.name}, .bound = afterSignalSeconds};
        if (!step.model.empty()) {
            row.plant = plant::text(step.text);
            row.arguments = {"--model", step.model, "--frames", "20"};
        }
        if (!step.texture.empty()) {
            row.path = "data/020dxmodel/crate.jpg";
            row.plant = plant::copyOf(step.texture);
        }
        table.push_back(row);
    }

    // A model file in the box's place that cannot be used: its message, and the stock box. Over
    // the triangle limit it is refused before the library reads it; a terabyte is refused unread.
    const std::string modelRefused = box + "Model file: The model file model.obj cannot be used: ";
    table.push_back({.name = "ModelFileOverTheTriangleLimit", .path = "model.obj",
                     .plant =
                         [](const fs::path& file, const Places&) -> std::shared_ptr<void> {
                             std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
                             for (int i = 0; i <= 2000000; ++i) {
                                 text += "f 1 2 3\n";
                             }
                             std::ofstream(file, std::ios::binary) << text;
                             return nullptr;
                         },
                     .boxes = {modelRefused + "it has 2000001 triangles, more than the 2000000 allowed.\\nThe stock box "
                                              "stays in its place."},
                     .arguments = {"--frames", "20", "--model", "model.obj"}});
    table.push_back({.name = "ModelFileEndless", .path = "model.obj", .plant = endless,
                     .boxes = {modelRefused + "it cannot be opened*"},
                     .arguments = {"--frames", "20", "--model", "model.obj"}});

    // A termination signal in the middle of a load ends the program at once, quietly, status 0.
    table.push_back({.name = "TerminatedWhileLoading", .path = sceneFile, .plant = endless, .mustSay = {},
                     .during = act::signalAfter("trace: device created", SIGTERM), .arguments = noFrameLimit,
                     .bound = afterSignalSeconds});
    table.push_back({.name = "InterruptedWhileLoading", .path = sceneFile, .plant = endless, .mustSay = {},
                     .during = act::signalAfter("trace: device created", SIGINT), .arguments = noFrameLimit,
                     .bound = afterSignalSeconds});
    // And while a real message box waits for its answer (the full-screen question, asked when the
    // settings are missing).
    table.push_back({.name = "TerminatedWhileTheQuestionWaits", .path = "data/init.txt", .mustSay = {},
                     .during =
                         [](e2e::Session& session, const Places&) {
                             bool shown = false;
                             for (int i = 0; i < runSeconds * 20 && !shown; ++i) {
                                 shown = act::topWindowNamed(session, "Start FullScreen?");
                                 usleep(50000);
                             }
                             EXPECT_TRUE(shown) << session.standardError();
                             EXPECT_TRUE(session.runner.signal(SIGTERM));
                         },
                     .environment = {"KALVEX_NO_DIALOGS=0"}, .bound = afterSignalSeconds});
    // The same in the middle of an F4 rebuild: the scene file became endless since the start.
    table.push_back(
        {.name = "TerminatedWhileRebuilding", .mustSay = "trace: rebuilding",
         .during =
             [endless](e2e::Session& session, const Places& places) {
                 if (!act::waitFor(session, "trace: scene ready")) {
                     return;
                 }
                 fs::remove(places.run / sceneFile);
                 endless(places.run / sceneFile, places);
                 const std::string window = act::mainWindow(session);
                 EXPECT_TRUE(session.runner.pressKeys(window, "F4"));
                 act::signalAfter("trace: device created", SIGTERM, 2)(session, places);
             },
         .arguments = noFrameLimit, .mayCreate = sceneFile, .bound = afterSignalSeconds});
    return table;
}

// Message box lines against the row's expectation ('*' at the end: a prefix).
void expectBoxes(const std::vector<std::string>& seen, const std::vector<std::string>& expected,
                 const std::string& errors)
{
    ASSERT_EQ(seen.size(), expected.size()) << errors;
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string& want = expected[i];
        if (!want.empty() && want.back() == '*') {
            EXPECT_EQ(seen[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << seen[i];
        } else {
            EXPECT_EQ(seen[i], want);
        }
    }
}

// Leaves out of the states the files the run was allowed to add.
e2e::FileStates without(e2e::FileStates states, const std::string& pattern)
{
    states.erase("stderr.txt");
    if (!pattern.empty()) {
        const std::regex allowed(pattern);
        for (auto it = states.begin(); it != states.end();) {
            it = std::regex_match(it->first, allowed) ? states.erase(it) : std::next(it);
        }
    }
    return states;
}

// Entries of a folder, links and special files included, with what they are.
std::map<std::string, std::string> entriesOf(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        std::string what = std::to_string(static_cast<int>(status.type()));
        if (status.type() == fs::file_type::symlink) {
            what.append(" -> ").append(fs::read_symlink(entry.path()).string());
        } else if (status.type() == fs::file_type::regular) {
            what.append(" ").append(std::to_string(entry.file_size()));
        }
        entries[entry.path().filename().string()] = what;
    }
    return entries;
}

class HostileFiles : public ::testing::TestWithParam<Row> {};

TEST_P(HostileFiles, EndInTimeWithTheirMessageAndTouchNothingElse)
{
    const Row& row = GetParam();
    e2e::Session session;
    if (const std::string why = session.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::ScratchDirectory outside;
    const Places places{session.directory(), outside.path()};
    const fs::path source = KALVEX_SOURCE_DIR;
    const e2e::FileStates dataBefore = e2e::fileStates(source / "data");
    const e2e::FileStates shadersBefore = e2e::fileStates(source / "Shaders");

    std::shared_ptr<void> planted;
    if (!row.path.empty()) {
        fs::remove_all(places.run / row.path);
    }
    if (row.plant) {
        try {
            planted = row.plant(places.run / row.path, places);
        } catch (const Unavailable& why) {
            GTEST_SKIP() << why.what();
        }
    }
    const e2e::FileStates runBefore = e2e::fileStates(places.run, "home");
    const auto outsideBefore = entriesOf(places.outside);
    const auto runEntriesBefore = entriesOf(places.run);

    if (row.dataLimit != 0 && !memoryMeasured) {
        GTEST_SKIP() << "a data segment limit leaves no room for AddressSanitizer's shadow memory";
    }
    // The limit is the test's own for the moment the program starts, which inherits it.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &before), 0);
    if (row.dataLimit != 0) {
        rlimit limited = before;
        limited.rlim_cur = std::min<rlim_t>(row.dataLimit, before.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_DATA, &limited), 0);
    }
    const bool started = session.start(row.arguments, row.environment);
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &before), 0);
    ASSERT_TRUE(started);
    if (row.during) {
        row.during(session, places);
    }
    const bool ended = session.runner.waitForExit(row.bound);
    const std::string errors = session.standardError();
    ASSERT_TRUE(ended) << "still running " << row.bound << " s later:\n" << errors;
    EXPECT_EQ(session.runner.exitStatus(), row.exitStatus) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    if (memoryMeasured) {
        EXPECT_LT(session.runner.peakResidentKilobytes(), memoryBoundKilobytes);
    }
    if (!row.mustSay.empty()) {
        EXPECT_NE(errors.find(row.mustSay), std::string::npos) << errors;
    }
    expectBoxes(e2e::linesStartingWith(errors, box), row.boxes, errors);
    if (row.after) {
        row.after(places, errors);
    }

    // Nothing written outside the run directory; in it, only what the row allows.
    EXPECT_EQ(entriesOf(places.outside), outsideBefore);
    EXPECT_EQ(without(e2e::fileStates(places.run, "home"), row.mayCreate), without(runBefore, row.mayCreate));
    EXPECT_EQ(e2e::fileStates(source / "data"), dataBefore);
    EXPECT_EQ(e2e::fileStates(source / "Shaders"), shadersBefore);
    // The same for the run directory's own entries, links and special files included (a file left
    // half-written under a temporary name, a link replaced by a file).
    auto entries = entriesOf(places.run);
    auto expected = runEntriesBefore;
    for (auto* list : {&entries, &expected}) {
        list->erase("stderr.txt");
        list->erase("home");
        if (!row.mayCreate.empty()) {
            const std::regex allowed(row.mayCreate);
            std::erase_if(*list, [&](const auto& entry) { return std::regex_match(entry.first, allowed); });
        }
    }
    EXPECT_EQ(entries, expected);
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Inputs, HostileFiles, ::testing::ValuesIn(rows()), rowName);

}  // namespace
