#include "ui/RegionSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// A code point that belongs to the letter before it: a combining mark or a grapheme extender.
bool extendsPrevious(UChar32 c)
{
    return u_getCombiningClass(c) != 0 || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

UChar32 codePointAt(QStringView text, qsizetype i)
{
    UChar32 c = 0;
    U16_GET(reinterpret_cast<const char16_t *>(text.utf16()), 0, i, text.size(), c);
    return c;
}

icu::UnicodeString decomposed(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text;
    if (nfd->isNormalized(text, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString result = nfd->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

} // namespace

RegionSearch::RegionSearch(const QString &term, const QLocale &locale)
    : m_term(term)
    , m_turkic(locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani)
{
    m_foldedTerm = fold(m_term);
    m_asciiTerm = isAscii(m_foldedTerm);
    m_termStartsWithMark = !m_foldedTerm.isEmpty() && extendsPrevious(codePointAt(m_foldedTerm, 0));
}

QString RegionSearch::fold(QStringView text) const
{
    // Canonical caseless form: NFD(fold(NFD(text))).
    const icu::UnicodeString source(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString folded = decomposed(source);
    // Turkic lower-casing first turns I and a combining dot above (the decomposed İ) into i.
    if (m_turkic)
        folded.toLower(icu::Locale("tr"));
    folded.foldCase(m_turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    folded = decomposed(folded);
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

bool RegionSearch::matches(QStringView text) const
{
    if (m_foldedTerm.isEmpty())
        return false;
    // Outside Turkic locales the caseless form of ASCII text is its lower case, and it holds
    // no marks: a plain case-insensitive search gives the same answer.
    if (!m_turkic && isAscii(text))
        return m_asciiTerm && text.contains(m_foldedTerm, Qt::CaseInsensitive);
    return foldedContains(fold(text));
}

bool RegionSearch::foldedContains(QStringView folded) const
{
    const qsizetype length = m_foldedTerm.size();
    for (qsizetype at = folded.indexOf(m_foldedTerm); at >= 0; at = folded.indexOf(m_foldedTerm, at + 1)) {
        // A term that starts with a mark can only start the text; a match must not be
        // followed by a mark of its last letter ("o" is not found in "ö").
        if (m_termStartsWithMark && at > 0)
            continue;
        const qsizetype end = at + length;
        if (end < folded.size() && extendsPrevious(codePointAt(folded, end)))
            continue;
        return true;
    }
    return false;
}

bool RegionSearch::keeps(const VPNRegion &region) const
{
    return m_term.isEmpty() || matches(region.country_name) || matches(region.city);
}

QList<qsizetype> RegionSearch::filter(const QList<VPNRegion> &regions) const
{
    QList<qsizetype> kept;
    kept.reserve(regions.size());
    for (qsizetype i = 0; i < regions.size(); ++i) {
        if (keeps(regions.at(i)))
            kept.append(i);
    }
    return kept;
}

QList<VPNRegion> RegionSearch::filtered(const QList<VPNRegion> &regions, const QString &term, const QLocale &locale)
{
    const RegionSearch search(term, locale);
    QList<VPNRegion> kept;
    for (const VPNRegion &region : regions) {
        if (search.keeps(region))
            kept.append(region);
    }
    return kept;
}
