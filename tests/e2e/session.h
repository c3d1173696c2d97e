// One unattended run of the program for the reliability tests: a private X server, a scratch
// directory with copies of data/ and Shaders/ (and a home folder of its own, so that the driver's
// caches stay inside it too), message boxes and the shell's trace as lines on standard error.
#pragma once

#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// Size and modification time of every file below a folder, by path relative to it.
using FileStates = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;

inline FileStates fileStates(const fs::path& root, const std::string& skipFolder = {})
{
    FileStates states;
    if (!fs::exists(root)) {
        return states;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (!skipFolder.empty() && relative == skipFolder) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
            states[relative] = {it->file_size(), it->last_write_time()};
        }
    }
    return states;
}

// Lines of `text` that begin with `prefix`.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, prefix.size(), prefix) == 0) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

class Session {
public:
    Session() { scratch.copyRunTimeFiles(); }

    // Empty when the session can run; otherwise why it cannot (the test then skips).
    std::string unavailable() const
    {
        if (!display.running()) {
            return "Xvfb could not be started";
        }
        if (scratch.path().empty()) {
            return "no scratch directory";
        }
        return {};
    }

    const fs::path& directory() const { return scratch.path(); }

    // Starts the program with the arguments; KALVEX_NO_DIALOGS=1, KALVEX_TRACE=1, KALVEX_GL_DEBUG=1
    // and the scratch home are added to the environment given, unless it sets them itself.
    bool start(const std::vector<std::string>& arguments, std::vector<std::string> environment = {})
    {
        const fs::path home = scratch.path() / "home";
        fs::create_directories(home);
        // The caller's entries win over these.
        for (const std::string& entry :
             {std::string("KALVEX_NO_DIALOGS=1"), std::string("KALVEX_TRACE=1"), std::string("KALVEX_GL_DEBUG=1"),
              "HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string()}) {
            const std::string key = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& given) { return given.rfind(key, 0) == 0; })) {
                environment.push_back(entry);
            }
        }
        return runner.start(KALVEX_BINARY, arguments, scratch.path(), environment);
    }

    std::string standardError() const { return runner.standardError(); }

    // The values of every trace line "trace: <what> ... <name> <number> ..." in order.
    std::vector<long> traced(const std::string& what, const std::string& name) const
    {
        std::vector<long> values;
        const std::regex expression("trace: " + what + "[^\\n]* " + name + " (-?[0-9]+)");
        const std::string text = standardError();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
            values.push_back(std::stol((*it)[1]));
        }
        return values;
    }

    test::VirtualDisplay display;
    test::ScratchDirectory scratch;
    test::ProcessRunner runner{display.name()};
};

}  // namespace e2e
