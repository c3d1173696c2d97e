// In the browser the program runs inside a page (web/page.js): see page_browser.cpp.
#pragma once

namespace win32 {

inline constexpr bool kInPage = true;

}  // namespace win32
