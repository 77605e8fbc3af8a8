#include "model/tixml_document_w.h"

#include "model/atomic_file.h"
#include "platform/system_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

CTiXmlDocumentW::~CTiXmlDocumentW() = default;

bool CTiXmlDocumentW::OpenForReading(QFile& file, qint64* size, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
#ifdef Q_OS_UNIX
    // Opened without blocking and checked before anything is read: opening a FIFO for reading
    // would wait for a writer, and a device or a folder is no catalog.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(SystemErrorText(errno));
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        return fail(folder ? SystemErrorText(EISDIR) : QStringLiteral("Not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
#else
    // The system's own reason, in the words every other failure is named with.
    ClearSystemError();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const int code = LastSystemError();
        return fail(code != 0 ? SystemErrorText(code) : file.errorString());
    }
#endif
    *size = file.size();
    if (*size <= 0)
        return fail(QStringLiteral("The file is empty"));
    return true;
}

bool CTiXmlDocumentW::LoadFileW(const QString& path, QString* error)
{
    Clear();
    m_text.clear();
    m_next = nullptr;
    m_damageOffset = -1;
    m_gapAt = 0;
    m_gapSize = 0;
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFile file(path);
    qint64 size = 0;
    if (!OpenForReading(file, &size, error))
        return false;
    QByteArray text;
    try {
        text.resize(size + kTextPadding);
    } catch (const std::bad_alloc&) {
        return fail(QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }
    if (file.read(text.data(), size) != size)
        return fail(file.errorString());
    std::memset(text.data() + size, 0, kTextPadding);
    m_text = std::move(text);
    ParseHead();
    return true;
}

qint64 CTiXmlDocumentW::TextSize() const
{
    return m_text.isEmpty() ? 0 : m_text.size() - kTextPadding + m_gapSize;
}

qint64 CTiXmlDocumentW::BytesRead() const
{
    return m_next ? std::min<qint64>(FileOffset(m_next - m_text.constData()), TextSize()) : TextSize();
}

void CTiXmlDocumentW::LoadBytes(QByteArray bytes, qint64 gapAt, qint64 gapSize)
{
    Clear();
    m_next = nullptr;
    m_damageOffset = -1;
    m_gapAt = gapAt;
    m_gapSize = gapSize;
    bytes.append(kTextPadding, '\0');
    m_text = std::move(bytes);
    ParseHead();
}

QByteArray CTiXmlDocumentW::PrintToBytes() const
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\r\n");
    Accept(&printer);
    QByteArray out("\xEF\xBB\xBF");
    out.append(printer.CStr(), static_cast<qsizetype>(printer.Size()));
    return out;
}

bool CTiXmlDocumentW::SaveFileW(const QString& path, QString* error) const
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    writer.Write(PrintToBytes());
    return writer.Commit(error);
}

// The document level of TiXmlDocument::Parse, up to and including the first element's start tag.
void CTiXmlDocumentW::ParseHead()
{
    m_encoding = TIXML_ENCODING_UNKNOWN;
    m_next = nullptr;
    const char* p = m_text.constData();
    if (!*p)
        return;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        m_encoding = TIXML_ENCODING_UTF8;
    p = SkipWhiteSpace(p, m_encoding);
    while (p && *p) {
        if (*p != '<')
            return;  // no node starts here: the document ends
        const NodeKind kind = Classify(p);
        if (kind == NodeKind::Element) {
            auto* root = new TiXmlElement("");
            LinkEndChild(root);
            std::string name;
            const char* start = p;
            const TagEnd end = ParseStartTag(p, name, m_attributeNames, root);
            root->SetValue(name);
            if (end == TagEnd::Open)
                m_next = p;
            else if (end == TagEnd::Error)
                SetDamage(start);
            return;
        }
        TiXmlNode* node = Identify(p, m_encoding);
        if (!node)
            return;
        p = node->Parse(p, nullptr, m_encoding);
        LinkEndChild(node);
        // The first declaration decides how the rest is read, as TinyXML does.
        if (m_encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
            const char* encoding = node->ToDeclaration()->Encoding();
            if (!*encoding || StringEqual(encoding, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                StringEqual(encoding, "UTF8", true, TIXML_ENCODING_UNKNOWN))
                m_encoding = TIXML_ENCODING_UTF8;
            else
                m_encoding = TIXML_ENCODING_LEGACY;
        }
        p = SkipWhiteSpace(p, m_encoding);
    }
}

// What TiXmlNode::Identify makes of the markup at p (which points at '<').
CTiXmlDocumentW::NodeKind CTiXmlDocumentW::Classify(const char* p) const
{
    if (StringEqual(p, "<?xml", true, m_encoding))
        return NodeKind::Declaration;
    if (StringEqual(p, "<!--", false, m_encoding))
        return NodeKind::Comment;
    if (StringEqual(p, "<![CDATA[", false, m_encoding))
        return NodeKind::CData;
    if (StringEqual(p, "<!", false, m_encoding))
        return NodeKind::Unknown;
    if (IsAlpha(static_cast<unsigned char>(p[1]), m_encoding) || p[1] == '_')
        return NodeKind::Element;
    return NodeKind::Unknown;
}

// Parses a node that cannot hold other nodes with TinyXML's own parser; *value receives the
// text of a CDATA section.
const char* CTiXmlDocumentW::ParseLeaf(NodeKind kind, const char* p, std::string* value)
{
    switch (kind) {
    case NodeKind::Declaration: {
        TiXmlDeclaration node;
        return node.Parse(p, nullptr, m_encoding);
    }
    case NodeKind::Comment: {
        TiXmlComment node;
        return node.Parse(p, nullptr, m_encoding);
    }
    case NodeKind::CData: {
        TiXmlText node("");
        node.SetCDATA(true);
        p = node.Parse(p, nullptr, m_encoding);
        if (value)
            *value = node.ValueStr();
        return p;
    }
    default: {
        TiXmlUnknown node;
        return node.Parse(p, nullptr, m_encoding);
    }
    }
}

// The start tag part of TiXmlElement::Parse: name, attributes, and whether the element is empty
// ("/>") or has contents (">"). p ends after the tag. The attribute "version" goes to `element`
// when given (the others are checked but not kept, so that a tag with many attributes costs
// linear time; TinyXML's own attribute set finds each name by a linear search); a repeated
// attribute is a syntax error.
CTiXmlDocumentW::TagEnd CTiXmlDocumentW::ParseStartTag(const char*& p, std::string& name,
                                                      std::unordered_set<std::string>& attributeNames,
                                                      TiXmlElement* element)
{
    name.clear();
    attributeNames.clear();
    p = SkipWhiteSpace(p, m_encoding);
    if (!p || !*p || *p != '<')
        return TagEnd::Error;
    p = SkipWhiteSpace(p + 1, m_encoding);
    if (!p)
        return TagEnd::Error;
    p = ReadName(p, &name, m_encoding);
    if (!p || !*p)
        return TagEnd::Error;
    while (p && *p) {
        p = SkipWhiteSpace(p, m_encoding);
        if (!p || !*p)
            return TagEnd::Error;
        if (*p == '/') {
            ++p;
            if (*p != '>')
                return TagEnd::Error;
            ++p;
            return TagEnd::Empty;
        }
        if (*p == '>') {
            ++p;
            return TagEnd::Open;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, m_encoding);
        if (!p || !*p)
            return TagEnd::Error;
        const std::string& attributeName = attribute.NameTStr();
        if (!attributeNames.insert(attributeName).second)
            return TagEnd::Error;
        if (element && attributeName == "version")
            element->SetAttribute(attributeName, attribute.ValueStr());
    }
    return TagEnd::Error;
}

bool CTiXmlDocumentW::IsBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsWhiteSpace(c); });
}

// The root's part of TiXmlElement::ReadValue: text and other nodes between child elements are
// parsed and passed over.
bool CTiXmlDocumentW::NextRootChild(CRootChild& child)
{
    const char* p = m_next;
    while (p) {
        const char* withWhiteSpace = p;
        p = SkipWhiteSpace(p, m_encoding);
        if (!p || !*p) {
            SetDamage(p ? p : withWhiteSpace);  // the text ends inside the root
            break;
        }
        const char* start = p;
        if (*p != '<') {
            p = m_scratchText.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, m_encoding);
            if (!p)
                SetDamage(start);
            continue;
        }
        if (StringEqual(p, "</", false, m_encoding)) {
            // The root's end tag ends the reading; any other end tag is a syntax error.
            const TiXmlElement* root = FirstChildElement();
            const std::string endTag = "</" + (root ? root->ValueStr() : std::string());
            const char* q = StringEqual(p, endTag.c_str(), false, m_encoding)
                                ? SkipWhiteSpace(p + endTag.size(), m_encoding)
                                : nullptr;
            if (!q || *q != '>')
                SetDamage(start);
            break;
        }
        const NodeKind kind = Classify(p);
        if (kind != NodeKind::Element) {
            p = ParseLeaf(kind, p, nullptr);
            if (!p)
                SetDamage(start);
            continue;
        }
        m_next = p;
        if (!ParseChildElement(child))
            SetDamage(start);
        return true;
    }
    m_next = nullptr;
    return false;
}

void CTiXmlDocumentW::SetDamage(const char* at)
{
    if (m_damageOffset < 0)
        m_damageOffset = FileOffset(at - m_text.constData());
}

// TiXmlElement::Parse of one child of the root, with the recursion into nested elements turned
// into a loop over a stack of expected end tags. Only the child's own name and first node are
// kept. Sets m_next after the element, or to none on a syntax error.
bool CTiXmlDocumentW::ParseChildElement(CRootChild& child)
{
    child.complete = false;
    child.hasText = false;
    child.text.clear();
    const char* p = m_next;
    m_next = nullptr;
    const TagEnd tag = ParseStartTag(p, child.name, m_attributeNames, nullptr);
    if (tag == TagEnd::Error)
        return false;
    if (tag == TagEnd::Empty) {
        child.complete = true;
        m_next = p;
        return true;
    }

    // Open elements; m_endTags[0, depth) hold "</" and their names. An end tag is that text,
    // white space, and ">".
    std::size_t depth = 0;
    const auto open = [this, &depth](const std::string& name) {
        if (m_endTags.size() <= depth)
            m_endTags.emplace_back();
        m_endTags[depth].assign("</").append(name);
        ++depth;
    };
    open(child.name);
    bool firstNodeSeen = false;

    const char* withWhiteSpace = p;
    p = SkipWhiteSpace(p, m_encoding);
    while (p && *p) {
        const bool isFirstNode = depth == 1 && !firstNodeSeen;
        if (*p != '<') {
            // A text node; one of white space only is dropped and so is not a first node.
            p = m_scratchText.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, m_encoding);
            if (isFirstNode && !IsBlank(m_scratchText.ValueStr())) {
                firstNodeSeen = true;
                child.hasText = true;
                child.text = m_scratchText.ValueStr();
            }
        } else if (StringEqual(p, "</", false, m_encoding)) {
            const std::string& endTag = m_endTags[depth - 1];
            if (!StringEqual(p, endTag.c_str(), false, m_encoding))
                return false;
            p = SkipWhiteSpace(p + endTag.size(), m_encoding);
            if (!p || *p != '>')
                return false;
            ++p;
            if (--depth == 0) {
                child.complete = true;
                m_next = p;
                return true;
            }
        } else {
            const NodeKind kind = Classify(p);
            if (isFirstNode)
                firstNodeSeen = true;
            if (kind == NodeKind::Element) {
                if (depth >= static_cast<std::size_t>(kMaxNestingDepth))
                    return false;
                const TagEnd nested = ParseStartTag(p, m_scratchName, m_attributeNames, nullptr);
                if (nested == TagEnd::Error)
                    return false;
                if (nested == TagEnd::Open)
                    open(m_scratchName);
            } else if (kind == NodeKind::CData && isFirstNode) {
                child.hasText = true;
                p = ParseLeaf(kind, p, &child.text);
            } else {
                p = ParseLeaf(kind, p, nullptr);
            }
        }
        withWhiteSpace = p;
        p = SkipWhiteSpace(p, m_encoding);
    }
    return false;
}
