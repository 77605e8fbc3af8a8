#pragma once
// The folded names of a range of records as the indexes store them: the names one after the
// other, and where each one starts (a last offset marks the end).

#include "model/item_list.h"
#include "model/item_name.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <vector>

// Appends `name` case-folded as the search folds it, in UTF-8, to *text: ASCII is lowered by hand
// and stays one byte a character; anything else takes toCaseFolded(). With `asText`, a NUL
// becomes U+FFFD, for where the names must be text (the matcher decides on the real name).
inline void AppendFoldedName(const CItemName& name, QByteArray* text, bool asText = false)
{
    if (name.IsLatin1()) {
        const char* latin1 = name.Latin1Data();
        const qsizetype size = name.size();
        if (std::all_of(latin1, latin1 + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            const qsizetype at = text->size();
            text->resize(at + size);
            char* out = text->data() + at;
            for (qsizetype i = 0; i < size; ++i)
                out[i] = latin1[i] >= 'A' && latin1[i] <= 'Z' ? char(latin1[i] + ('a' - 'A')) : latin1[i];
            return;
        }
    }
    QString folded = name.ToString().toCaseFolded();
    if (asText)
        folded.replace(QChar(0), QChar(0xFFFD));
    *text += folded.toUtf8();
}

// Every record's name case-folded as the search folds it, in UTF-8, one after the other: record
// `id`'s is text[starts[id - 1], starts[id]). Catalogs and disks have empty names here. With
// `asText`, as AppendFoldedName.
struct TFoldedNames {
    std::vector<qsizetype> starts;
    QByteArray text;

    explicit TFoldedNames(const CItemList& list, bool asText = false)
    {
        starts.reserve(size_t(list.GetCount()) + 1);
        starts.push_back(0);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const TItem& item = list.GetNext(pos);
            if (item.level >= 2)
                AppendFoldedName(item.name, &text, asText);
            starts.push_back(text.size());
        }
    }
};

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
