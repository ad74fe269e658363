#include "ui/RegionNameFolds.h"

#include <QHash>

RegionNameFolds::RegionNameFolds(const QList<VPNRegion> &regions, bool turkic)
    : m_turkic(turkic)
{
    qsizetype length = 0;
    for (const VPNRegion &region : regions)
        length += region.country_name.size() + region.city.size();
    // Folding mostly keeps the length; a little room for what grows (ß, decomposed letters).
    m_text.reserve(length + length / 8 + 16);
    m_starts.reserve(2 * regions.size());

    QList<qsizetype> inside; // ascending
    QHash<QString, RegionSearch::Folded> unusual;
    auto append = [&](const QString &name) {
        const qsizetype base = m_text.size();
        m_starts.append(base);
        if (RegionSearch::appendLatinFold(m_text, inside, name, turkic))
            return;
        // Other scripts take ICU's folding of the whole name, once per distinct name.
        auto found = unusual.constFind(name);
        if (found == unusual.constEnd())
            found = unusual.insert(name, RegionSearch::fold(name, turkic));
        m_text.append(found->text);
        for (qsizetype at = 1; at < found->text.size(); ++at) {
            if (!found->isBoundary(at))
                inside.append(base + at);
        }
    };

    // The list is in the order of the country names: a name mostly repeats the one before,
    // and its form is copied.
    QString previousCountry;
    QList<qsizetype> previousInside; // relative to the country name's start
    for (qsizetype i = 0; i < regions.size(); ++i) {
        const VPNRegion &region = regions.at(i);
        if (i > 0 && region.country_name == regions.at(i - 1).country_name) {
            const qsizetype base = m_text.size();
            m_starts.append(base);
            m_text.append(previousCountry);
            for (qsizetype at : std::as_const(previousInside))
                inside.append(base + at);
        } else {
            const qsizetype insideBefore = inside.size();
            append(region.country_name);
            const qsizetype base = m_starts.last();
            previousCountry = m_text.sliced(base);
            previousInside.clear();
            for (qsizetype k = insideBefore; k < inside.size(); ++k)
                previousInside.append(inside.at(k) - base);
        }
        append(region.city);
    }

    m_inside.resize(m_text.size() + 1);
    for (qsizetype at : std::as_const(inside))
        m_inside.setBit(at);
}
