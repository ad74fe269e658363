#include "ui/RegionSearch.h"

#include "ui/RegionNameFolds.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>
#include <numeric>

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Below U+0300 there is no mark, no Hangul jamo and nothing else that joins the character
// before it: every position is a grapheme boundary, but the one inside CR LF.
bool hasOnlySimpleLetters(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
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

// The grapheme boundaries of `text` (extended grapheme clusters, as ICU finds them).
QBitArray graphemeBoundaries(const QString &text)
{
    // Making a break iterator is costly; each thread keeps one.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    QBitArray boundaries(text.size() + 1);
    if (!iterator) {
        // Without ICU's rules every position counts, as in plain text.
        boundaries.fill(true);
        return boundaries;
    }
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    iterator->setText(source);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        boundaries.setBit(at);
    // The iterator keeps a reference to its text: leave it one that lasts.
    static const icu::UnicodeString nothing;
    iterator->setText(nothing);
    return boundaries;
}

} // namespace

RegionSearch::RegionSearch(const QString &term, const QLocale &locale)
    : m_term(term)
    , m_turkic(locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani)
{
    m_foldedTerm = fold(m_term, m_turkic).text;
}

RegionSearch::Folded RegionSearch::fold(QStringView text, bool turkic)
{
    // Outside the Turkic rules the caseless form of ASCII text is its lower case, and so it is
    // under them for text without a capital I.
    if (isAscii(text) && (!turkic || !text.contains(u'I'))) {
        QString lower(text.size(), Qt::Uninitialized);
        QChar *out = lower.data();
        for (QChar c : text)
            *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
        return {lower, {}};
    }

    // Canonical caseless form: NFD(fold(NFD(text))).
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString folded = decomposed(source);
    // Turkic lower-casing first turns I and a combining dot above (the decomposed İ) into i.
    if (turkic)
        folded.toLower(icu::Locale("tr"));
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    folded = decomposed(folded);
    Folded result{QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length()), {}};
    if (!hasOnlySimpleLetters(result.text))
        result.boundaries = graphemeBoundaries(result.text);
    return result;
}

bool RegionSearch::matches(QStringView text) const
{
    return !m_foldedTerm.isEmpty() && contains(fold(text, m_turkic));
}

bool RegionSearch::contains(const Folded &folded) const
{
    const qsizetype length = m_foldedTerm.size();
    for (qsizetype at = folded.text.indexOf(m_foldedTerm); at >= 0; at = folded.text.indexOf(m_foldedTerm, at + 1)) {
        if (folded.isBoundary(at) && folded.isBoundary(at + length))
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
    if (m_term.isEmpty()) {
        QList<qsizetype> all(regions.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    return filter(RegionNameFolds(regions, m_turkic));
}

QList<qsizetype> RegionSearch::filter(const RegionNameFolds &names) const
{
    QList<qsizetype> kept;
    kept.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (m_term.isEmpty() || (!m_foldedTerm.isEmpty() && (contains(names.countryName(i)) || contains(names.city(i)))))
            kept.append(i);
    }
    return kept;
}

QList<VPNRegion> RegionSearch::filtered(const QList<VPNRegion> &regions, const QString &term, const QLocale &locale)
{
    const RegionSearch search(term, locale);
    QList<VPNRegion> kept;
    for (qsizetype i : search.filter(regions))
        kept.append(regions.at(i));
    return kept;
}
