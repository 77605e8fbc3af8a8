#pragma once
// A second catalog reader, written the plain way: one TiXmlDocument::Parse of the whole text,
// then a walk over the DOM. The real reader parses incrementally; for any text whose nesting is
// shallow enough to parse recursively, both must give the same outcome and the same records
// (the real one with keepCutElement set, since a DOM keeps the element a syntax error cut).
// Shared by the unit tests and the fuzz target.

#include "model/catalog_file.h"
#include "model/utf8.h"
#include "platform/textformat.h"

#include <QStringList>

#include <limits>

#include <tinyxml.h>

inline CReadResult ReadCatalogWithDom(CItemList& list, QByteArray bytes)
{
    TiXmlBase::SetCondenseWhiteSpace(false);
    CReadResult result;
    if (bytes.isEmpty())
        return result;
    bytes.append(32, '\0');  // TinyXML may look a few bytes past the terminating zero
    TiXmlDocument document;
    document.Parse(bytes.constData(), nullptr, TIXML_ENCODING_UNKNOWN);
    TiXmlElement* root = TiXmlHandle(&document).FirstChildElement().ToElement();
    if (!root || std::string(root->Value()) != "Quandrel")
        return result;
    const char* version = root->Attribute("version");
    if (!version) {
        result.outcome = ReadOutcome::RejectedSilently;
        return result;
    }
    if (Utf8ToWide(version) != QLatin1String("0.1.0.0"))
        return result;
    result.outcome = ReadOutcome::Accepted;
    for (TiXmlElement* e = root->FirstChildElement("Item"); e; e = e->NextSiblingElement()) {
        const QStringList pieces = Utf8ToWide(e->GetText()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        if (pieces.size() < 5)
            continue;
        TItem item;
        item.name = pieces[0];
        item.kind = static_cast<qint32>(ParseDecimalClamped(pieces[1], std::numeric_limits<qint32>::min(),
                                                            std::numeric_limits<qint32>::max()));
        item.level = static_cast<qint32>(ParseDecimalClamped(pieces[2], std::numeric_limits<qint32>::min(),
                                                             std::numeric_limits<qint32>::max()));
        item.size = ParseDecimalClamped(pieces[3], std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max());
        item.time = ParseDecimalClamped(pieces[4], std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max());
        const POSITION position = list.AddTail(item);
        if (!result.first)
            result.first = position;
    }
    return result;
}
