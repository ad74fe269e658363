#pragma once

#include "core/models/Location.h"
#include "ui/map/MKMapPoint.h"

#include <QList>
#include <QString>

// Records in their default textual form: the type name, then each field's name and value, e.g.
// "Location(latitude: 50.9, longitude: 6.9)". Numbers are written in the shortest form that reads
// back to the same value, with ".0" on whole numbers and an exponent when very large or small.
namespace RecordText {

QString number(float value);
QString number(double value);

QString of(const Location &location);
QString of(MKMapPoint point);
// "[MKMapPoint(x: 1.0, y: 2.0), MKMapPoint(x: 3.0, y: 4.0)]"; "[]" when empty.
QString of(const QList<MKMapPoint> &points);

} // namespace RecordText
