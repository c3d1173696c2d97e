// The command line's names of a choice: an enum's values in order, each with its word.
#pragma once

#include <cstddef>
#include <cstring>

// Sets `choice` to the value whose word `text` is (the index of the word in `names`); false, with
// `choice` left alone, for a null text or one that names none.
template <typename Choice, std::size_t N>
bool parseOptionName(const char* text, const char* const (&names)[N], Choice& choice)
{
    if (text == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(text, names[i]) == 0) {
            choice = static_cast<Choice>(i);
            return true;
        }
    }
    return false;
}
