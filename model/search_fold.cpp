/*
 * Builds the 64 Ki-entry fold table once, on the first call, and returns the same pointer on every
 * call.
 */
#include "model/search_fold.h"

#include <memory>

const char16_t* search_detail::UnitFoldTable()
{
    // The language runs this initializer only once, even when threads make their first calls at
    // the same time.
    static const std::unique_ptr<char16_t[]> table = [] {
        std::unique_ptr<char16_t[]> folds(new char16_t[0x10000]);
        // A char32_t counter lets the loop end at 0x10000; a char16_t counter would wrap after
        // 0xFFFF and never stop.
        for (char32_t c = 0; c < 0x10000; ++c)
            folds[c] = QChar::isSurrogate(c) ? static_cast<char16_t>(c)
                                             : static_cast<char16_t>(QChar::toCaseFolded(c));
        return folds;
    }();
    return table.get();
}
