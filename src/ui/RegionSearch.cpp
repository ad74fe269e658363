#include "ui/RegionSearch.h"

#include "ui/RegionNameFolds.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <numeric>
#include <optional>

namespace {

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

// Below U+0370 the characters are controls (C0, C1 and the soft hyphen), CR, LF, combining
// marks (U+0300 to U+036F, which join the character before them) and others.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD;
}

// Whether two characters below U+0370 (most of Latin script once decomposed) lie in two
// graphemes, by the rules of extended grapheme clusters for those characters: not CR and LF,
// always after or before a control, never before a mark, else always.
bool isLatinBoundary(char16_t before, char16_t here)
{
    if (before == u'\r' && here == u'\n')
        return false;
    return here < 0x300 || isControl(before);
}

// The grapheme boundaries of text made of characters below U+0370 alone; no value for text
// beyond them.
std::optional<QBitArray> latinGraphemeBoundaries(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x370)
            return std::nullopt;
    }
    QBitArray boundaries(text.size() + 1, true);
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!isLatinBoundary(text.at(at - 1).unicode(), text.at(at).unicode()))
            boundaries.clearBit(at);
    }
    return boundaries;
}

// The grapheme boundaries of `text` (extended grapheme clusters, as ICU finds them).
QBitArray graphemeBoundaries(const QString &text)
{
    if (std::optional<QBitArray> latin = latinGraphemeBoundaries(text))
        return *latin;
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

// The canonical caseless form by ICU: NFD(fold(NFD(text))).
QString icuFold(QStringView text, bool turkic)
{
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString folded = decomposed(source);
    // Turkic lower-casing first turns I and a combining dot above (the decomposed İ) into i.
    if (turkic)
        folded.toLower(icu::Locale("tr"));
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    folded = decomposed(folded);
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

// Latin letters lie below U+0250.
constexpr char16_t latinEnd = 0x250;

// The caseless form of one character below U+0250, asked of ICU once per character and case
// rules; null when it cannot be joined to its neighbours' forms as it is: when it begins with
// a character that combines with the one before, or holds one beyond U+0370.
const QString *latinForm(char16_t c, bool turkic)
{
    struct Forms {
        std::array<QString, latinEnd> form;
        std::array<quint8, latinEnd> state{}; // 0 not asked yet, 1 usable, 2 not usable
    };
    thread_local Forms forms[2];
    Forms &known = forms[turkic ? 1 : 0];
    if (known.state[c] == 0) {
        QString form = icuFold(QStringView(&c, 1), turkic);
        bool usable = !form.isEmpty() && u_getCombiningClass(form.at(0).unicode()) == 0;
        for (QChar part : std::as_const(form))
            usable = usable && part.unicode() < 0x370;
        known.form[c] = std::move(form);
        known.state[c] = usable ? 1 : 2;
    }
    return known.state[c] == 1 ? &known.form[c] : nullptr;
}

} // namespace

RegionSearch::RegionSearch(const QString &term, const QLocale &locale)
    : m_term(term)
    , m_turkic(isTurkic(locale))
{
    m_foldedTerm = fold(m_term, m_turkic).text;
}

bool RegionSearch::isTurkic(const QLocale &locale)
{
    return locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
}

bool RegionSearch::appendLatinFold(QString &out, QList<qsizetype> &inside, QStringView text, bool turkic)
{
    const qsizetype base = out.size();
    // Mostly ASCII, folded to its lower case (under the Turkic rules but for I, whose small
    // letter is ı).
    out.resize(base + text.size());
    QChar *ascii = out.data() + base;
    qsizetype at = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c >= 0x80 || (turkic && c == u'I'))
            break;
        ascii[at] = QChar(asciiLower(c));
    }
    if (at < text.size()) {
        // Without combining marks in the text, each character folds on its own: canonical
        // order and the case rules' contexts never reach across a letter that combines with
        // nothing before it.
        out.resize(base + at);
        for (; at < text.size(); ++at) {
            const char16_t c = text.at(at).unicode();
            if (c < 0x80 && !(turkic && c == u'I')) {
                out.append(QChar(asciiLower(c)));
                continue;
            }
            const QString *form = c < latinEnd ? latinForm(c, turkic) : nullptr;
            if (!form) {
                out.resize(base);
                return false;
            }
            out.append(*form);
        }
    }
    for (qsizetype i = base + 1; i < out.size(); ++i) {
        if (!isLatinBoundary(out.at(i - 1).unicode(), out.at(i).unicode()))
            inside.append(i);
    }
    return true;
}

RegionSearch::Folded RegionSearch::fold(QStringView text, bool turkic)
{
    Folded result;
    QList<qsizetype> inside;
    if (appendLatinFold(result.text, inside, text, turkic)) {
        if (!hasOnlySimpleLetters(result.text)) {
            result.boundaries = QBitArray(result.text.size() + 1, true);
            for (qsizetype at : std::as_const(inside))
                result.boundaries.clearBit(at);
        }
        return result;
    }
    result.text = icuFold(text, turkic);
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
    if (m_term.isEmpty()) {
        QList<qsizetype> all(names.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    QList<qsizetype> kept;
    if (m_foldedTerm.isEmpty())
        return kept;
    // One pass over all the names: each place where the term occurs is a match when it lies
    // within one field and begins and ends between graphemes; a region found is left for the
    // next one.
    const QStringView text = names.text();
    const qsizetype length = m_foldedTerm.size();
    const qsizetype fields = 2 * names.size();
    qsizetype field = 0;
    qsizetype from = 0;
    while (field < fields) {
        const qsizetype at = text.indexOf(m_foldedTerm, from);
        if (at < 0)
            break;
        while (names.fieldStart(field + 1) <= at)
            ++field;
        if (at + length <= names.fieldStart(field + 1) && names.isBoundary(at) && names.isBoundary(at + length)) {
            kept.append(field / 2);
            field = field / 2 * 2 + 2;
            from = names.fieldStart(field);
        } else {
            from = at + 1;
        }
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
