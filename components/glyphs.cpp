#include "components/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include <functional>

using namespace Qt::StringLiterals;

// The icon lives in a static library, whose resource registration the linker would drop.
static void initIconResource()
{
    Q_INIT_RESOURCE(icons);
}

namespace glyphs {
namespace {

// Draws on a 32 x 32 canvas at each icon size.
QIcon drawn(const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor kBlue(0x1f, 0x5f, 0xa8);
const QColor kDark(0x33, 0x33, 0x33);

} // namespace

QIcon programIcon()
{
    // The same picture the desktop menu shows, drawn from its SVG at every size a window frame,
    // task bar or About box may ask for (twice as many pixels at 200 % scaling).
    initIconResource();
    QSvgRenderer svg(u":/icons/tavolin.svg"_s);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon customers()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kBlue.darker(140), 1));
        p.setBrush(QColor(0x9c, 0xc3, 0xee));
        p.drawEllipse(QRectF(18, 5, 9, 9)); // second person, behind
        QPainterPath back;
        back.moveTo(14, 27);
        back.cubicTo(14, 17, 31, 17, 31, 27);
        back.closeSubpath();
        p.drawPath(back);
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(6, 6, 11, 11));
        QPainterPath front;
        front.moveTo(1, 29);
        front.cubicTo(1, 17, 22, 17, 22, 29);
        front.closeSubpath();
        p.drawPath(front);
    });
}

QIcon mail()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kDark, 1.5));
        p.setBrush(QColor(0xfa, 0xf3, 0xd9));
        p.drawRect(QRectF(3, 8, 26, 17));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(16, 18), QPointF(29, 8)}));
    });
}

QIcon about()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kBlue.darker(130), 1));
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14, 7.5, 4, 4));
        p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1, 1);
    });
}

QIcon exit()
{
    return drawn([](QPainter& p) {
        // A door with an arrow leaving through it.
        p.setPen(QPen(kDark, 1.5));
        p.setBrush(QColor(0xc8, 0x9b, 0x6a));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(kDark);
        p.drawEllipse(QRectF(13.5, 15, 2.5, 2.5));
        p.setPen(QPen(QColor(0xc0, 0x26, 0x26), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(15, 16), QPointF(28, 16));
        p.drawPolyline(QPolygonF({QPointF(23, 11), QPointF(28, 16), QPointF(23, 21)}));
    });
}

} // namespace glyphs
