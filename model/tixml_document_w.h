#pragma once
// CTiXmlDocumentW: a TinyXML document read from and written to files named by UTF-16 paths.
//
// Reading is incremental so that a catalog of millions of records never becomes a DOM of millions
// of nodes: LoadFileW reads the file and parses its head (everything before the first element,
// and that element's start tag) into the document, whose first child element is then the root
// with its attributes but without contents. NextRootChild then reads the root's contents one
// child element at a time. Each step follows TinyXML's own parsing rules and uses its lexical
// routines (white space, names, attributes, text, entities, comments, CDATA), so what comes out
// is what a full TiXmlDocument::Parse of the same bytes would hold, including the records parsed
// before a syntax error.
//
// The parse is iterative: nesting costs no stack, and an element nested more than
// kMaxNestingDepth levels below the root counts as a syntax error at its start tag.

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_set>
#include <vector>

#include <tinyxml.h>

class QFile;

class CTiXmlDocumentW : public TiXmlDocument {
public:
    static constexpr int kMaxNestingDepth = 256;
    // Zero bytes kept after the text. TinyXML's scanners can step a few bytes past the terminating
    // zero (a multi-byte lead just before it, an end marker skipped at the end of the text); they
    // must find zeros there, not whatever memory follows.
    static constexpr qsizetype kTextPadding = 32;

    CTiXmlDocumentW() = default;
    ~CTiXmlDocumentW() override;
    CTiXmlDocumentW(const CTiXmlDocumentW&) = delete;  // the reading position points into m_text
    CTiXmlDocumentW& operator=(const CTiXmlDocumentW&) = delete;

    // Reads the whole file and parses its head. False when the file cannot be opened, is not a
    // regular file (a FIFO, a device or a folder is refused without waiting on it), is empty,
    // cannot be read whole, or memory for it runs out; the document is then left empty and
    // *error (when given) holds the reason.
    bool LoadFileW(const QString& path, QString* error = nullptr);
    // Opens `file` (its name set) for reading and takes its size, with LoadFileW's refusals and
    // reasons: false when it cannot be opened, is not a regular file or is empty.
    static bool OpenForReading(QFile& file, qint64* size, QString* error);
    // Parses the head of a text already in memory (a zero byte ends it, as in a C string). When
    // `gapSize` bytes of the file were left out of `bytes` at `gapAt` (the reading resumes there
    // after another reader took the records before it), every offset reported is still one of
    // the file. Reserve kTextPadding bytes more than `bytes` holds to spare a copy.
    void LoadBytes(QByteArray bytes, qint64 gapAt = 0, qint64 gapSize = 0);

    // Prints the document (UTF-8 byte-order mark, four-space indentation, CR LF after every line)
    // and writes it atomically: the file is replaced only when every byte was written. False, with
    // the reason in *error, when it cannot be written.
    bool SaveFileW(const QString& path, QString* error = nullptr) const;
    // The bytes SaveFileW writes.
    QByteArray PrintToBytes() const;

    // One child element of the root, as far as a catalog reader needs it.
    struct CRootChild {
        std::string name;
        bool complete = false;  // its end tag (or "/>") was read; false when a syntax error cut it
        bool hasText = false;   // its first child node is a text node (CDATA included)
        std::string text;       // that node's value, entities decoded
    };
    // Reads the next child element of the root. False at the root's end tag, at the end of the
    // text, or after a syntax error; an element cut by a syntax error is returned once, with
    // complete false, and ends the reading.
    bool NextRootChild(CRootChild& child);
    // After the reading ended: the byte offset in the text where a syntax error or the end of a
    // cut text stopped it (the start of the construct that could not be read), or -1 when the
    // root was read to its end tag.
    qint64 DamageOffset() const { return m_damageOffset; }
    // How far NextRootChild has read, in bytes of the text (all of it once the reading ended),
    // and the text's size.
    qint64 BytesRead() const;
    qint64 TextSize() const;

private:
    enum class NodeKind { Declaration, Comment, CData, Unknown, Element };
    enum class TagEnd { Error, Empty, Open };

    void ParseHead();
    NodeKind Classify(const char* p) const;
    const char* ParseLeaf(NodeKind kind, const char* p, std::string* value);
    TagEnd ParseStartTag(const char*& p, std::string& name, std::unordered_set<std::string>& attributeNames,
                         TiXmlElement* element);
    bool ParseChildElement(CRootChild& child);
    void SetDamage(const char* at);
    qint64 FileOffset(qint64 textOffset) const
    {
        return textOffset >= m_gapAt ? textOffset + m_gapSize : textOffset;
    }
    static bool IsBlank(const std::string& text);

    QByteArray m_text;            // the file (but for a gap), followed by zero bytes (see LoadBytes)
    const char* m_next = nullptr;  // where the root's contents go on; null once they ended
    TiXmlEncoding m_encoding = TIXML_ENCODING_UNKNOWN;
    qint64 m_damageOffset = -1;  // in the file
    qint64 m_gapAt = 0;          // bytes of the file left out of m_text (see LoadBytes)
    qint64 m_gapSize = 0;
    // Scratch storage reused from element to element.
    std::vector<std::string> m_endTags;
    std::unordered_set<std::string> m_attributeNames;
    std::string m_scratchName;
    TiXmlText m_scratchText{""};
};
