// Whether a page is around the program: on a desktop there is none. (page_browser.h is the
// browser's form of this header.) The stand-in's files ask `kInPage` with `if constexpr`, so that
// both paths compile everywhere and the page's functions (internal.h) exist only in the browser.
#pragma once

namespace win32 {

inline constexpr bool kInPage = false;

}  // namespace win32
