#pragma once
// The folded names of a range of records as the indexes store them: the names one after the
// other, and where each one starts (a last offset marks the end).

#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <vector>

// Appends to *ids the records whose folded names hold `needle`: `first` is the range's first
// record, `text` its names (cut at offsets.back()), `offsets` at least two.
inline void FindInFoldedNames(std::string_view text, const std::vector<quint32>& offsets, qint64 first,
                              std::string_view needle, std::vector<qint64>* ids)
{
    const size_t count = offsets.size();
    size_t at = 0;
    while ((at = text.find(needle, at)) != std::string_view::npos) {
        // The name the match starts in; a match running into the next name is no candidate.
        const size_t k = size_t(std::upper_bound(offsets.begin(), offsets.end(), quint32(at)) - offsets.begin()) - 1;
        if (k + 1 >= count)
            break;
        if (at + needle.size() <= offsets[k + 1]) {
            ids->push_back(first + qint64(k));
            at = offsets[k + 1];
        } else {
            ++at;
        }
    }
}
