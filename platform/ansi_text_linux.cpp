#include "platform/ansi_text.h"

#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>

namespace {

// The locale's encoding when text must be converted to it, or an empty name when it is written as
// UTF-8: in a UTF-8 locale, and in the plain C locale, which names no encoding of its own.
std::string TargetEncoding()
{
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return std::string();
    return codeset;
}

// One iconv descriptor from UTF-8 to the locale's encoding per thread, opened again when the
// encoding changes.
class CLocaleConverter {
public:
    ~CLocaleConverter() { Close(); }

    // False when the system has no conversion to `encoding`.
    bool Use(const std::string& encoding)
    {
        if (encoding == m_encoding && m_cd != Invalid())
            return true;
        Close();
        m_cd = iconv_open(encoding.c_str(), "UTF-8");
        m_encoding = encoding;
        return m_cd != Invalid();
    }

    // Converts valid UTF-8; each character the encoding cannot hold becomes one "?".
    QByteArray Convert(const QByteArray& utf8)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state
        QByteArray out(utf8.size() + 16, Qt::Uninitialized);
        char* in = const_cast<char*>(utf8.constData());
        size_t inLeft = static_cast<size_t>(utf8.size());
        size_t done = 0;
        while (inLeft > 0) {
            char* to = out.data() + done;
            size_t toLeft = static_cast<size_t>(out.size()) - done;
            const size_t result = iconv(m_cd, &in, &inLeft, &to, &toLeft);
            done = static_cast<size_t>(to - out.data());
            if (result != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG || done == static_cast<size_t>(out.size())) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            // EILSEQ (or EINVAL, which valid UTF-8 never gives): pass over the character.
            const unsigned char lead = static_cast<unsigned char>(*in);
            const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const size_t skip = std::min(length, inLeft);
            in += skip;
            inLeft -= skip;
            out[static_cast<qsizetype>(done++)] = '?';
        }
        out.resize(static_cast<qsizetype>(done));
        return out;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
    void Close()
    {
        if (m_cd != Invalid())
            iconv_close(m_cd);
        m_cd = Invalid();
    }

    std::string m_encoding;
    iconv_t m_cd = Invalid();
};

}  // namespace

QByteArray ToAnsiCodePage(const QString& text)
{
    QStringEncoder utf8(QStringConverter::Utf8);  // a lone surrogate becomes U+FFFD
    const std::string encoding = TargetEncoding();
    if (encoding.empty())
        return utf8.encode(text);
    thread_local CLocaleConverter converter;
    if (!converter.Use(encoding))
        return utf8.encode(text);
    return converter.Convert(text.toUtf8());  // a lone surrogate already becomes "?" here
}
