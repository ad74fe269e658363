/*
 * Makes a PlainButton whose label is an ImageView of a gray symbol pixmap made at 40 x 40, framed
 * with 20 and 20.
 */
#include "ui/kit/CloseButton.h"

#include "ui/kit/AssetCatalog.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/Style.h"
#include "ui/kit/ViewTree.h"

CloseButton::CloseButton(QWidget *parent)
    : PlainButton(ViewTree::frame(new ImageView(AssetCatalog::symbol(QStringLiteral("xmark.circle.fill"), Style::gray())
                                                     .pixmap(QSize(40, 40))),
                                  20, 20),
                  parent)
{
    setObjectName(QStringLiteral("closeButton"));
    // Gives the icon-only button its accessible name and the matching tooltip.
    setAccessibleLabel(QStringLiteral("Close"));
}
