// Creation of the program holders: assemble, report, create. Each failing create shows exactly
// one message box, owned by the main window, and leaves the holder empty.
#include "shader/programs.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "platform/d3dx8.h"

#include <cstring>
#include <string>

namespace {

// What follows the colon of the assembler-error caption for a program given as text.
constexpr const char* kBuiltInName = "built-in program";

struct Texts {
    const char* errorCaption;      // with the file name
    const char* missingEnglish;
    const char* missingSlovak;
    const char* failedEnglish;
    const char* failedSlovak;
};

constexpr Texts kVertexTexts = {"ERROR in vertex shader: %s", "Couldn't find file for vertex shader",
                                "Nenajdeny subor pre vertex shader", "ERROR in vertex shader",
                                "Chyba pri nacitavani vertex shader"};
constexpr Texts kPixelTexts = {"ERROR in pixel shader: %s", "Couldn't find file for pixel shader",
                               "Nenajdeny subor pre pixel shader", "ERROR in pixel shader",
                               "Chyba pri nacitavani pixel shader"};

void reportCreationFailure(const Texts& texts, const char* fileName)
{
    MessageBox(mainWindow, fileName != nullptr ? fileName : "", englishLanguage ? texts.failedEnglish : texts.failedSlovak,
               MB_OK);
}

// Steps 2 to 4 of create: assembles and reports. True with the code buffer on success; false after
// its one message box otherwise.
bool assemble(const Texts& texts, const char* fileName, const char* text, ID3DXBuffer** code)
{
    *code = nullptr;
    ID3DXBuffer* errors = nullptr;
    bool fileFailure = false;
    HRESULT result;
    if (fileName != nullptr) {
        result = D3DXAssembleShaderFromFileA(fileName, 0, nullptr, code, &errors);
        fileFailure = FAILED(result);
    } else {
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        result = D3DXAssembleShader(text != nullptr ? text : "", static_cast<UINT>(length), 0, nullptr, code, &errors);
    }
    if (errors != nullptr) {
        // Any error text fails the creation, even with code.
        std::string message(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        errors->Release();
        if (*code != nullptr) {
            (*code)->Release();
            *code = nullptr;
        }
        const char* name = fileName != nullptr ? fileName : kBuiltInName;
        std::string caption = texts.errorCaption;
        caption.replace(caption.find("%s"), 2, name);
        MessageBox(mainWindow, message.c_str(), caption.c_str(), MB_OK);
        return false;
    }
    if (fileFailure) {
        MessageBox(mainWindow, fileName, englishLanguage ? texts.missingEnglish : texts.missingSlovak, MB_OK);
        return false;
    }
    if (FAILED(result) || *code == nullptr) {
        if (*code != nullptr) {
            (*code)->Release();
            *code = nullptr;
        }
        reportCreationFailure(texts, fileName);
        return false;
    }
    return true;
}

}  // namespace

VertexProgram::~VertexProgram()
{
    if (handle != 0 && device != nullptr) {
        device->DeleteVertexShader(handle);
    }
}

bool VertexProgram::create(const char* fileName, const DWORD* declaration, const char* text)
{
    const StartupTimer startupTimer(StartupStep::Programs);
    if (handle != 0) {
        device->DeleteVertexShader(handle);
        handle = 0;
    }
    ID3DXBuffer* code = nullptr;
    if (!assemble(kVertexTexts, fileName, text, &code)) {
        return false;
    }
    DWORD created = 0;
    const HRESULT result = device->CreateVertexShader(declaration, static_cast<const DWORD*>(code->GetBufferPointer()),
                                                      &created, softwareProcessingUsage);
    code->Release();
    if (FAILED(result)) {
        reportCreationFailure(kVertexTexts, fileName);
        return false;
    }
    handle = created;
    return true;
}

PixelProgram::~PixelProgram()
{
    if (handle != 0 && device != nullptr) {
        device->DeletePixelShader(handle);
    }
}

bool PixelProgram::create(const char* fileName, const char* text)
{
    const StartupTimer startupTimer(StartupStep::Programs);
    if (handle != 0) {
        device->DeletePixelShader(handle);
        handle = 0;
    }
    ID3DXBuffer* code = nullptr;
    if (!assemble(kPixelTexts, fileName, text, &code)) {
        return false;
    }
    DWORD created = 0;
    const HRESULT result = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &created);
    code->Release();
    if (FAILED(result)) {
        reportCreationFailure(kPixelTexts, fileName);
        return false;
    }
    handle = created;
    return true;
}
