#include "app/process/settings.h"

#include "app/process/globals.h"
#include "platform/win32_files.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr int lineSize = 100;

bool isYes(char c) { return c == 'A' || c == 'a' || c == 'Y' || c == 'y'; }
bool isNo(char c) { return c == 'N' || c == 'n'; }

// Applies one key = value pair; the key is already in lower case.
void applySetting(const char* key, const char* value, bool& askFullScreen)
{
    const int number = settingsNumber(value);
    if (std::strcmp(key, "width") == 0) {
        startupSettings.width = number;
    } else if (std::strcmp(key, "height") == 0) {
        startupSettings.height = number;
    } else if (std::strcmp(key, "colorbit") == 0) {
        startupSettings.colorBits = number;
    } else if (std::strcmp(key, "fullscreen") == 0) {
        if (isYes(value[0])) {
            startupSettings.fullScreen = true;
        } else if (isNo(value[0])) {
            startupSettings.fullScreen = false;
        } else if (value[0] == 'M' || value[0] == 'm') {
            askFullScreen = true;
        }
    } else if (std::strcmp(key, "language") == 0) {
        if (number == 0) {
            englishLanguage = true;
        } else if (number == 1) {
            englishLanguage = false;
        }
    } else if (std::strcmp(key, "synchronization") == 0) {
        if (isYes(value[0])) {
            startupSettings.synchronization = true;
        } else if (isNo(value[0])) {
            startupSettings.synchronization = false;
        }
    } else if (std::strcmp(key, "multisample") == 0) {
        startupSettings.multiSample = number;
    }
}

}  // namespace

int settingsNumber(const char* text)
{
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*c)) {
        ++c;
    }
    bool negative = false;
    if (*c == '+' || *c == '-') {
        negative = *c == '-';
        ++c;
    }
    long long magnitude = 0;
    for (; std::isdigit(*c); ++c) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) {
            magnitude = magnitude * 10 + (*c - '0');
        }
    }
    const long long number = negative ? -magnitude : magnitude;
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

bool readSettingsLine(char* line, FILE* file, char* key, char* value, int size)
{
    key[0] = '\0';
    value[0] = '\0';
    if (size < 2 || std::fgets(line, size, file) == nullptr) {
        line[0] = '\0';
        return false;
    }
    int keyLength = 0;
    int valueLength = 0;
    bool inValue = false;
    for (const char* c = line; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '\t') {
            continue;
        }
        if (*c == '\n' || *c == '/') {
            break;
        }
        if (*c == '=') {
            inValue = true;
        } else if (inValue) {
            if (valueLength < size - 1) {
                value[valueLength++] = *c;
            }
        } else if (keyLength < size - 1) {
            key[keyLength++] = *c;
        }
    }
    key[keyLength] = '\0';
    value[valueLength] = '\0';
    return true;
}

bool readStartupSettingsFile(const char* path)
{
    FILE* file = kx::openDataFile(path);
    if (file == nullptr) {
        return true;  // the defaults are in place already
    }
    const bool askFullScreen = readStartupSettingsFrom(file);
    std::fclose(file);
    return askFullScreen;
}

bool readStartupSettingsFrom(FILE* file)
{
    bool askFullScreen = false;
    char line[lineSize];
    char key[lineSize];
    char value[lineSize];
    while (readSettingsLine(line, file, key, value, lineSize)) {
        for (char* c = key; *c != '\0'; ++c) {
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
        applySetting(key, value, askFullScreen);
    }
    if (startupSettings.width == 0) {
        startupSettings.width = 800;
    }
    if (startupSettings.height == 0) {
        startupSettings.height = 600;
    }
    if (startupSettings.colorBits == 0) {
        startupSettings.colorBits = 16;
    }
    return askFullScreen;
}

bool readStartupSettings() { return readStartupSettingsFile("data/init.txt"); }
