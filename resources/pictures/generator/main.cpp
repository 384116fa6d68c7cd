// Draws every picture the program loads by number, in one flat style, and
// writes each one as <number>.png. The PNGs are committed; this program is the
// only way they are made, so a change of look is a change here and a rerun.
//
//   vesk-picture-generator OUTDIR          write every picture into OUTDIR
//   vesk-picture-generator --verify DIR    compare DIR with a fresh drawing
//   vesk-picture-generator --list          print number, size and use
//   vesk-picture-generator --icon-theme DIR NAME
//                                          the application icon as DIR/hicolor/<S>x<S>/apps/NAME.png
//                                          at the sizes of the desktop's icon theme

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------- palette

const QColor kAccent(0x1F, 0x5F, 0xA8);
// Hover and pressed partners of kAccent; accentFor returns them for Look::Hover and Look::Pressed.
const QColor kAccentHover(0x2F, 0x74, 0xC2);
const QColor kAccentPressed(0x17, 0x4A, 0x85);
// The slate family colours only the secondary wide buttons, the ones built with primary false.
const QColor kSlate(0x46, 0x59, 0x6E);
const QColor kSlateHover(0x58, 0x6F, 0x88);
const QColor kSlatePressed(0x35, 0x46, 0x59);
// kDisabled colours disabled button faces, and kDisabledIcon is the grey for small icons such as
// the disabled gear and the empty ring.
const QColor kDisabled(0xA7, 0xB1, 0xBC);
const QColor kDisabledIcon(0xA2, 0xAC, 0xB7);
// kInk fills the first word of the logo; the second word is drawn in kAccent.
const QColor kInk(0x1B, 0x27, 0x33);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The state a control is drawn for; each state a control has is written as a separate PNG.
enum class Look { Normal, Hover, Pressed, Disabled };

QColor mix(const QColor& a, const QColor& b, double t)
{
    // Blends each channel, alpha included, and rounds to the nearest integer: t = 0 gives a and t
    // = 1 gives b. For example, channels 0 and 255 at t = 0.08 give lround(20.4) = 20.
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

QColor withAlpha(QColor c, double alpha)
{
    // The colour is taken by value, so the caller's colour keeps its own alpha.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor accentFor(Look look)
{
    switch (look) {
    case Look::Hover: return kAccentHover;
    case Look::Pressed: return kAccentPressed;
    case Look::Disabled: return kDisabled;
    // Normal breaks out of the switch and so gets kAccent, like any value not listed.
    case Look::Normal: break;
    }
    return kAccent;
}

// ---------------------------------------------------------------- helpers

QPainterPath stroked(const QPainterPath& centre, double width, Qt::PenCapStyle cap = Qt::RoundCap,
                     Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    // simplified() merges the stroke's overlapping pieces into one outline, so the later united
    // and subtracted calls and the fill all work on a single shape.
    return stroker.createStroke(centre).simplified();
}

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

QPainterPath roundedRect(const QRectF& r, double radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

void setup(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    // Every painter starts with anti-aliasing on and no pen, so shapes are made by filling paths
    // with the brush; each painter that sets a pen puts it back to NoPen afterwards.
    p.setPen(Qt::NoPen);
}

// A horizontal arrow from x0 to x1 (either direction) with a triangular head.
QPainterPath arrow(double x0, double x1, double y, double shaft, double headLength, double headWidth)
{
    // dir is +1 for an arrow pointing right and -1 for one pointing left, and the neck sits
    // headLength back from the tip. For example, arrow(157, 203, 68, 8, 16, 24) has its neck at
    // 187, a shaft 8 high and a head 24 high.
    const double dir = x1 > x0 ? 1.0 : -1.0;
    const double neck = x1 - dir * headLength;
    QPainterPath p;
    p.moveTo(x0, y - shaft / 2);
    p.lineTo(neck, y - shaft / 2);
    p.lineTo(neck, y - headWidth / 2);
    p.lineTo(x1, y);
    p.lineTo(neck, y + headWidth / 2);
    p.lineTo(neck, y + shaft / 2);
    p.lineTo(x0, y + shaft / 2);
    p.closeSubpath();
    return p;
}

// ---------------------------------------------------------------- glyphs

// A hard disk seen from above: body, platter, hub and head arm.
void drawDisk(QPainter& p, const QRectF& r, const QColor& body)
{
    // All sizes are fractions of the rectangle's width, so one glyph serves both the 72-wide disks
    // and the 52-wide disks; the platter centre sits at 42% of the height, above the middle.
    const double w = r.width();
    const double h = r.height();
    p.setBrush(body);
    p.drawPath(roundedRect(r, w * 0.12));

    const QPointF centre(r.left() + w / 2, r.top() + h * 0.42);
    const double platter = w * 0.36;
    p.setBrush(kWhite);
    p.drawPath(circle(centre, platter));

    // A faint track ring so the platter does not read as a plain dot.
    p.setBrush(Qt::NoBrush);
    // The pen never gets thinner than one pixel: at w = 52 it is 1.0, and at w = 72 it is 1.296.
    p.setPen(QPen(withAlpha(body, 0.22), std::max(1.0, w * 0.018)));
    p.drawEllipse(centre, platter * 0.68, platter * 0.68);
    // The pen goes back to none so that the following fills get no outline.
    p.setPen(Qt::NoPen);

    p.setBrush(body);
    p.drawPath(circle(centre, w * 0.085));

    // Head arm: a white outline first so it stays visible over the body.
    const QPointF pivot(r.left() + w * 0.80, r.top() + h * 0.86);
    const QPointF head(r.left() + w * 0.60, r.top() + h * 0.56);
    QPainterPath arm;
    arm.moveTo(pivot);
    arm.lineTo(head);
    const double armWidth = std::max(2.0, w * 0.075);
    p.setBrush(kWhite);
    p.drawPath(stroked(arm, armWidth + std::max(2.0, w * 0.05)));
    p.drawPath(circle(pivot, w * 0.095));
    p.setBrush(body);
    p.drawPath(stroked(arm, armWidth));
    p.drawPath(circle(pivot, w * 0.05));

    // Corner screws.
    p.setBrush(withAlpha(kWhite, 0.55));
    const double inset = w * 0.11;
    const double screw = std::max(1.0, w * 0.035);
    p.drawPath(circle(QPointF(r.left() + inset, r.top() + inset), screw));
    p.drawPath(circle(QPointF(r.right() - inset, r.top() + inset), screw));
    p.drawPath(circle(QPointF(r.left() + inset, r.bottom() - inset), screw));
}

// An image file: a sheet with a folded corner and a small platter mark.
void drawFile(QPainter& p, const QRectF& r, const QColor& body)
{
    const double w = r.width();
    const double h = r.height();
    const double fold = w * 0.32;
    const double radius = w * 0.10;

    QPainterPath sheet = roundedRect(r, radius);
    QPainterPath corner;
    // The cut triangle reaches one pixel past the sheet's top and right edges, so the subtraction
    // removes the whole rounded corner.
    corner.moveTo(r.right() - fold, r.top() - 1);
    corner.lineTo(r.right() + 1, r.top() - 1);
    corner.lineTo(r.right() + 1, r.top() + fold);
    corner.closeSubpath();
    sheet = sheet.subtracted(corner);
    p.setBrush(body);
    p.drawPath(sheet);

    // The flap fills the lower-left half of the cut-off square in a lighter shade, with a small
    // curve at its inner corner.
    QPainterPath flap;
    flap.moveTo(r.right() - fold, r.top());
    flap.lineTo(r.right() - fold, r.top() + fold - radius * 0.6);
    flap.quadTo(r.right() - fold, r.top() + fold, r.right() - fold + radius * 0.6, r.top() + fold);
    flap.lineTo(r.right(), r.top() + fold);
    flap.closeSubpath();
    p.setBrush(mix(body, kWhite, 0.55));
    p.drawPath(flap);

    // The platter mark says "this file holds a disk".
    const QPointF centre(r.left() + w / 2, r.top() + h * 0.62);
    const double ring = w * 0.25;
    p.setBrush(Qt::NoBrush);
    // The ring is drawn with a pen w * 0.085 wide, which is about 4.1 pixels on the 48-wide file.
    p.setPen(QPen(kWhite, w * 0.085));
    p.drawEllipse(centre, ring, ring);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(circle(centre, w * 0.065));
}

// ---------------------------------------------------------------- wordmark

// Monoline letters on a grid: baseline y = 0, x-height 14, cap height 20.
struct Glyph {
    QPainterPath path;
    // The horizontal extent of the centre line. word() adds the stroke width and tracking to it to
    // get the advance, while a glyph with an empty path advances by this width alone.
    double width = 0;
};

// Returns a centre line that is stroked later, not an outline; y grows downward, so letters rise
// into negative y.
Glyph glyph(char c)
{
    Glyph g;
    QPainterPath& p = g.path;
    switch (c) {
    case 'V':
        p.moveTo(0, -20);
        p.lineTo(6.5, 0);
        p.lineTo(13, -20);
        g.width = 13;
        break;
    // A crossbar across the middle, then an arc of 310 degrees counter-clockwise from its right
    // end round the bowl, which leaves the opening at lower right.
    case 'e': {
        const QRectF bowl(0, -14, 14, 14);
        p.moveTo(0.6, -7);
        p.lineTo(14, -7);
        p.arcTo(bowl, 0, 310);
        g.width = 14;
        break;
    }
    // The upper bowl turns 240 degrees counter-clockwise from 30 and ends at its bottom, (5.25,
    // -7). That point is the top of the lower bowl, which then turns 240 degrees clockwise.
    case 's': {
        const QRectF upper(0, -14, 10.5, 7);
        const QRectF lower(0, -7, 10.5, 7);
        p.arcMoveTo(upper, 30);
        p.arcTo(upper, 30, 240);
        p.arcTo(lower, 90, -240);
        g.width = 10.5;
        break;
    }
    // The stem rises to 21, above the x-height. The arm runs down to the stem, and the leg starts
    // on the arm about 58% of the way along it.
    case 'k':
        p.moveTo(0, -21);
        p.lineTo(0, 0);
        p.moveTo(10, -14);
        p.lineTo(0, -5);
        p.moveTo(4.2, -8.8);
        p.lineTo(11, 0);
        g.width = 11;
        break;
    // The stem goes up, then a half circle 11 across turns clockwise from its top at y = -20 to
    // its bottom at y = -9, and a line goes back to the stem.
    case 'P':
        p.moveTo(0, 0);
        p.lineTo(0, -20);
        p.lineTo(5.5, -20);
        p.arcTo(QRectF(0, -20, 11, 11), 90, -180);
        p.lineTo(0, -9);
        g.width = 11;
        break;
    case 'l':
        p.moveTo(0, -21);
        p.lineTo(0, 0);
        // With zero width, the advance is only the stroke plus the tracking.
        g.width = 0;
        break;
    case 'n':
        p.moveTo(0, -14);
        p.lineTo(0, 0);
        p.moveTo(0, -8.5);
        // The shoulder starts at the bowl's left point (180 degrees), goes clockwise over the top
        // to the right side, and drops to the baseline; 'm' repeats this twice at width 9.
        p.arcTo(QRectF(0, -14, 11, 11), 180, -180);
        p.lineTo(11, 0);
        g.width = 11;
        break;
    case 'm':
        p.moveTo(0, -14);
        p.lineTo(0, 0);
        p.moveTo(0, -9.5);
        p.arcTo(QRectF(0, -14, 9, 9), 180, -180);
        p.lineTo(9, 0);
        p.moveTo(9, -9.5);
        p.arcTo(QRectF(9, -14, 9, 9), 180, -180);
        p.lineTo(18, 0);
        g.width = 18;
        break;
    case 'a':
        // A full ellipse as its own closed subpath, plus a stem on its right side.
        p.addEllipse(QRectF(0, -14, 14, 14));
        p.moveTo(14, -14);
        p.lineTo(14, 0);
        g.width = 14;
        break;
    case 'r':
        p.moveTo(0, -14);
        p.lineTo(0, 0);
        p.moveTo(0, -7.5);
        // A quarter arc from the left point clockwise up to the top at (6.5, -14), then a short
        // flat line out to x = 8.5.
        p.arcTo(QRectF(0, -14, 13, 13), 180, -90);
        p.lineTo(8.5, -14);
        g.width = 8.5;
        break;
    default:
        g.width = 4; // a space, or a letter the wordmark does not need
        break;
    }
    return g;
}

// The stroke is 3.4 units, about a quarter of the x-height of 14; kTracking is the gap added after
// every character.
constexpr double kStroke = 3.4;
constexpr double kTracking = 1.3;

// Lays out one word as a filled outline, pen starting at x.
QPainterPath word(std::string_view text, double& x)
{
    // x is advanced in place so a caller can go on with the line. Each outline is shifted by half
    // a stroke so that its left edge, not its centre line, starts at x. For example, 'V' at x = 0
    // spans 0 to 16.4, and x becomes 13 + 3.4 + 1.3 = 17.7.
    QPainterPath out;
    for (char c : text) {
        Glyph g = glyph(c);
        if (!g.path.isEmpty()) {
            QPainterPath outline = stroked(g.path, kStroke);
            outline.translate(x + kStroke / 2, 0);
            // Letters are united into one path, so where outlines overlap they fill only once.
            out = out.united(outline);
            x += g.width + kStroke + kTracking;
        } else {
            // A glyph with an empty path, such as a space, advances by its width of 4 plus the
            // tracking only.
            x += g.width + kTracking;
        }
    }
    return out;
}

// ---------------------------------------------------------------- app mark

// Two overlapping platters: the mark of the program and its icon.
void drawMark(QPainter& p, const QRectF& r)
{
    // Everything scales with the width s. Subtracting a slightly larger front disc from the back
    // disc leaves a gap of max(1, 0.045 s) around the front one; at s = 40 the discs have a radius
    // of 10.2 and the gap is 1.8.
    const double s = r.width();
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, QColor(0x2C, 0x72, 0xC4));
    bg.setColorAt(1, QColor(0x19, 0x52, 0x94));
    p.setBrush(bg);
    p.drawPath(roundedRect(r, s * 0.22));

    const QPointF back(r.left() + s * 0.40, r.top() + s * 0.40);
    const QPointF front(r.left() + s * 0.60, r.top() + s * 0.60);
    const double radius = s * 0.255;
    const double gap = std::max(1.0, s * 0.045);

    QPainterPath backDisc = circle(back, radius).subtracted(circle(front, radius + gap));
    p.setBrush(QColor(0x9E, 0xC2, 0xEC));
    p.drawPath(backDisc);

    p.setBrush(kWhite);
    p.drawPath(circle(front, radius));
    // The front hub uses the same channel values as kAccent.
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.drawPath(circle(front, s * 0.075));
}

// ---------------------------------------------------------------- pictures

using Painter = std::function<void(QPainter&, int w, int h)>;

// One catalogue entry. paint receives the image's own width and height, which the small icons
// ignore because they draw on a fixed 16-pixel grid.
struct Picture {
    QString name; // file stem: the resource number, or number-size for icon sizes
    int width;
    int height;
    QString shows;
    QString use;
    Painter paint;
};

// Home tiles: a soft rounded surface with the pictogram in its upper part;
// the bottom 48 pixels stay plain for the caption the button draws.
void tileSurface(QPainter& p, int w, int h, Look look)
{
    QColor top, bottom, border;
    switch (look) {
    case Look::Hover:
        top = QColor(0xEE, 0xF5, 0xFD);
        bottom = QColor(0xDE, 0xEB, 0xF9);
        border = QColor(0x9C, 0xBF, 0xE7);
        break;
    case Look::Pressed:
        top = QColor(0xD2, 0xE1, 0xF2);
        bottom = QColor(0xDF, 0xE9, 0xF5);
        border = QColor(0x74, 0x9C, 0xCB);
        break;
    default:
        top = QColor(0xF6, 0xF9, 0xFC);
        bottom = QColor(0xEA, 0xF0, 0xF7);
        border = QColor(0xD3, 0xDD, 0xE8);
        break;
    }
    const QRectF outer(0, 0, w, h);
    const double radius = 10;
    // The border colour fills the whole rounded rectangle, and the gradient then fills it again
    // inset by one pixel with a radius one smaller, which leaves a one-pixel border.
    p.setBrush(border);
    p.drawPath(roundedRect(outer, radius));
    // The gradient spans the inner shape's height, from y 1 to h - 1.
    QLinearGradient g(0, 1, 0, h - 1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.drawPath(roundedRect(outer.adjusted(1, 1, -1, -1), radius - 1));

    if (look == Look::Pressed) {
        // A thin inner shadow along the top: the surface looks pushed in.
        p.save();
        // The shadow is clipped to the inner shape so that the band, 8 pixels high and fading over
        // y 1 to 7, stays inside the rounded corners; save and restore drop the clip afterwards.
        p.setClipPath(roundedRect(outer.adjusted(1, 1, -1, -1), radius - 1));
        QLinearGradient shade(0, 1, 0, 7);
        shade.setColorAt(0, QColor(0x10, 0x30, 0x60, 40));
        shade.setColorAt(1, QColor(0x10, 0x30, 0x60, 0));
        p.setBrush(shade);
        p.drawRect(QRectF(0, 0, w, 8));
        p.restore();
    }
}

Painter cloneTile(Look look)
{
    // The painter is bound to one Look. Positions are fixed pixels for the 359 x 174 tile, and
    // only the surface follows w and h. The disks span y 20 to 116, above the caption band that
    // starts at y 126.
    return [look](QPainter& p, int w, int h) {
        tileSurface(p, w, h, look);
        // Tile ink comes from accentFor; the catalogue registers tiles only for Normal, Hover and
        // Pressed.
        const QColor ink = accentFor(look);
        drawDisk(p, QRectF(72, 20, 72, 96), ink);
        p.setBrush(ink);
        // The arrow runs from 157 to 203, between the first disk's right edge at 144 and the
        // second disk at 216. It is centred on y 68, the middle of the 96-high disks.
        p.drawPath(arrow(157, 203, 68, 8, 16, 24));
        drawDisk(p, QRectF(216, 20, 72, 96), ink);
    };
}

Painter imageTile(Look look)
{
    // The 174-square tiles have a disk on the left, the arrow from 79 to 101 and the file on the
    // right; restoreTile swaps the glyphs, and its arrow still points right.
    return [look](QPainter& p, int w, int h) {
        tileSurface(p, w, h, look);
        const QColor ink = accentFor(look);
        drawDisk(p, QRectF(20, 30, 52, 70), ink);
        p.setBrush(ink);
        p.drawPath(arrow(79, 101, 65, 6, 11, 18));
        drawFile(p, QRectF(108, 32, 48, 66), ink);
    };
}

Painter restoreTile(Look look)
{
    return [look](QPainter& p, int w, int h) {
        tileSurface(p, w, h, look);
        const QColor ink = accentFor(look);
        drawFile(p, QRectF(18, 32, 48, 66), ink);
        p.setBrush(ink);
        p.drawPath(arrow(73, 95, 65, 6, 11, 18));
        drawDisk(p, QRectF(102, 30, 52, 70), ink);
    };
}

// 104 x 26 buttons: the button paints a white caption on them.
Painter wideButton(Look look, bool primary)
{
    return [look, primary](QPainter& p, int w, int h) {
        QColor base;
        switch (look) {
        case Look::Normal: base = primary ? kAccent : kSlate; break;
        case Look::Hover: base = primary ? kAccentHover : kSlateHover; break;
        case Look::Pressed: base = primary ? kAccentPressed : kSlatePressed; break;
        case Look::Disabled: base = kDisabled; break;
        }
        const QRectF r(0, 0, w, h);
        QLinearGradient g(0, 0, 0, h);
        // Pressed darkens the top so the face looks sunk, Disabled stays flat, and Normal and
        // Hover lighten the top by mixing in 8% white.
        if (look == Look::Pressed) {
            g.setColorAt(0, base.darker(112));
            g.setColorAt(1, base);
        } else if (look == Look::Disabled) {
            g.setColorAt(0, base);
            g.setColorAt(1, base);
        } else {
            g.setColorAt(0, mix(base, kWhite, 0.08));
            g.setColorAt(1, base);
        }
        p.setBrush(g);
        p.drawPath(roundedRect(r, 4));
        if (look == Look::Normal || look == Look::Hover) {
            // One-pixel highlight under the top edge.
            p.save();
            // Clipping to the rounded face keeps the one-pixel line from showing past the 4-pixel
            // corners.
            p.setClipPath(roundedRect(r, 4));
            p.setBrush(withAlpha(kWhite, 0.16));
            p.drawRect(QRectF(0, 0, w, 1));
            p.restore();
        }
    };
}

// Back button: a disc with a left arrow.
Painter backButton(Look look)
{
    return [look](QPainter& p, int w, int h) {
        const QColor base = accentFor(look);
        const QPointF centre(w / 2.0, h / 2.0);
        // The radius is half the shorter side minus half a pixel, which keeps the anti-aliased
        // edge inside the image; at 32 x 31 it is 15.0, centred at (16, 15.5).
        const double radius = std::min(w, h) / 2.0 - 0.5;
        if (look == Look::Pressed) {
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, base.darker(112));
            g.setColorAt(1, base);
            p.setBrush(g);
        } else {
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, look == Look::Disabled ? base : mix(base, kWhite, 0.08));
            g.setColorAt(1, base);
            p.setBrush(g);
        }
        p.drawPath(circle(centre, radius));

        // The arrow is fixed in pixels around the centre: the shaft runs from -7 to +7.5, and the
        // head's tips sit 6.5 above and below. Both parts are stroked 3 wide and merged.
        QPainterPath shaft;
        shaft.moveTo(centre.x() - 7, centre.y());
        shaft.lineTo(centre.x() + 7.5, centre.y());
        QPainterPath head;
        head.moveTo(centre.x() - 0.5, centre.y() - 6.5);
        head.lineTo(centre.x() - 7, centre.y());
        head.lineTo(centre.x() - 0.5, centre.y() + 6.5);
        p.setBrush(kWhite);
        p.drawPath(stroked(shaft, 3, Qt::RoundCap).united(stroked(head, 3, Qt::RoundCap, Qt::RoundJoin)));
    };
}

// Suite launcher, 32 x 32: four app squares.
Painter suiteButton(Look look)
{
    return [look](QPainter& p, int w, int h) {
        const QColor base = accentFor(look);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, look == Look::Pressed ? base.darker(112) : mix(base, kWhite, 0.08));
        g.setColorAt(1, base);
        p.setBrush(g);
        p.drawPath(roundedRect(QRectF(0, 0, w, h), 7));
        p.setBrush(kWhite);
        // Each square is 6 pixels, placed at x and y of 8 and 18, so the 2 x 2 grid spans 8 to 24
        // and sits centred in the 32-pixel button.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawPath(roundedRect(QRectF(8 + col * 10, 8 + row * 10, 6, 6), 1.5));
    };
}

// ---------------------------------------------------------------- 16 x 16 icons

// All small icons share the 16-pixel grid: a solid base shape of radius
// 7.5 around (8, 8) with white signs drawn 2 pixels wide, or plain outlines
// and fine details drawn 1.5 pixels wide.
const QPointF kMid(8, 8);
constexpr double kSign = 2.0;
constexpr double kLine = 1.5;

void disc(QPainter& p, const QColor& c)
{
    p.setBrush(c);
    p.drawPath(circle(kMid, 7.5));
}

// A question mark 9.5 * scale high whose hook starts at top.
QPainterPath questionMark(double cx, double top, double scale)
{
    // The hook is an arc of 250 degrees clockwise from 160 degrees round a bowl of radius 2.5 *
    // scale, ending at the bowl's bottom. A stem then runs 1.6 * scale further down, and the whole
    // hook is stroked with flat caps.
    QPainterPath hook;
    const double r = 2.5 * scale;
    const QRectF bowl(cx - r, top, 2 * r, 2 * r);
    hook.arcMoveTo(bowl, 160);
    hook.arcTo(bowl, 160, -250);
    hook.lineTo(cx, top + 2 * r + 1.6 * scale);
    QPainterPath out = stroked(hook, kSign * scale, Qt::FlatCap, Qt::RoundJoin);
    // Round only the free end of the hook; the stem ends square above the dot.
    const double start = 160 * std::numbers::pi / 180;
    // Qt's arc angles count counter-clockwise with y pointing up, hence the minus before sin. This
    // places a disc of radius scale, half the stroke width, on the hook's start point.
    out = out.united(circle(QPointF(cx + r * std::cos(start), bowl.center().y() - r * std::sin(start)), scale));
    QPainterPath dot;
    // The dot is a square 2 * scale wide, from 7.5 to 9.5 * scale below top. At scale 1 and top
    // 3.5 it covers y 11 to 13, leaving a gap of 0.9 under the stem's end at 10.1.
    dot.addRect(QRectF(cx - scale, top + 7.5 * scale, 2 * scale, 2 * scale));
    return out.united(dot);
}

Painter helpIcon(const QColor& c)
{
    return [c](QPainter& p, int, int) {
        disc(p, c);
        p.setBrush(kWhite);
        p.drawPath(questionMark(8, 3.5, 1.0));
    };
}

Painter aboutIcon()
{
    return [](QPainter& p, int, int) {
        disc(p, kAccent);
        p.setBrush(kWhite);
        // The 'i' is two rectangles on x 7 to 9, centred on x = 8: a 2 x 2 dot at y 4 and a 2 x 5
        // stem from y 7.
        p.drawRect(QRectF(7, 4, 2, 2));
        p.drawRect(QRectF(7, 7, 2, 5));
    };
}

Painter faqIcon()
{
    return [](QPainter& p, int, int) {
        QPainterPath bubble = roundedRect(QRectF(0.5, 0.5, 15, 12.5), 3);
        QPainterPath tail;
        tail.moveTo(3, 12);
        tail.lineTo(3, 15.5);
        tail.lineTo(7.5, 12);
        tail.closeSubpath();
        p.setBrush(kAccent);
        // Bubble and tail are united before the fill so their overlap fills once; the question
        // mark's top is at 2.5 instead of the help icon's 3.5, which keeps it inside the 12.5-high
        // bubble.
        p.drawPath(bubble.united(tail));
        p.setBrush(kWhite);
        p.drawPath(questionMark(8, 2.5, 1.0));
    };
}

Painter gearIcon(const QColor& c)
{
    return [c](QPainter& p, int, int) {
        QPainterPath gear = circle(kMid, 5.3);
        // Eight teeth, one every 45 degrees. Each tooth is built upright over the origin, reaching
        // 7.75 out, and is rotated before being moved to (8, 8). The body has a radius of 5.3 and
        // a hole of 2.25.
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(-1.5, -7.75, 3, 4), 0.6, 0.6);
            QTransform t;
            t.translate(8, 8);
            t.rotate(i * 45.0);
            gear = gear.united(t.map(tooth));
        }
        gear = gear.subtracted(circle(kMid, 2.25));
        p.setBrush(c);
        p.drawPath(gear);
    };
}

Painter supportIcon()
{
    return [](QPainter& p, int, int) {
        QPainterPath ring = circle(kMid, 7.5).subtracted(circle(kMid, 3.5));
        p.setBrush(kAccent);
        p.drawPath(ring);
        // Four light bands across the ring: a lifebuoy.
        QPainterPath bands;
        // The bands are turned to the four diagonals and reach from radius 3.4 to 8, so
        // intersecting them with the ring trims them to its width; they are filled 70% of the way
        // to white.
        for (int i = 0; i < 4; ++i) {
            QPainterPath band;
            band.addRect(QRectF(-1.5, -8, 3.0, 4.6));
            QTransform t;
            t.translate(8, 8);
            t.rotate(45.0 + i * 90.0);
            bands = bands.united(t.map(band));
        }
        p.setBrush(mix(kAccent, kWhite, 0.70));
        p.drawPath(bands.intersected(ring));
    };
}

Painter updateIcon()
{
    return [](QPainter& p, int, int) {
        // Two arcs chasing each other round the centre, each with a head.
        const double radius = 5.0;
        const QRectF orbit(8 - radius, 8 - radius, 2 * radius, 2 * radius);
        // A triangle at an arc's end: its tip lies 3.2 along the tangent and its base is 6 wide
        // across the radius, with the sign of y flipped to match the screen.
        auto head = [&](double deg) {
            const double rad = deg * std::numbers::pi / 180;
            const QPointF at(8 + radius * std::cos(rad), 8 - radius * std::sin(rad));
            const QPointF ahead(-std::sin(rad), -std::cos(rad)); // counter-clockwise on screen
            const QPointF out(std::cos(rad), -std::sin(rad));
            QPainterPath h;
            h.moveTo(at + ahead * 3.2);
            h.lineTo(at + out * 3.0);
            h.lineTo(at - out * 3.0);
            h.closeSubpath();
            return h;
        };
        QPainterPath upper;
        upper.arcMoveTo(orbit, 35);
        // Each arc covers 115 degrees, starting at 35 and 215, so the two are half a turn apart
        // with 65-degree gaps between them; the heads at 150 and 330 sit at the arcs' ends.
        upper.arcTo(orbit, 35, 115);
        QPainterPath lower;
        lower.arcMoveTo(orbit, 215);
        lower.arcTo(orbit, 215, 115);
        QPainterPath sign = stroked(upper, kSign, Qt::FlatCap).united(stroked(lower, kSign, Qt::FlatCap));
        p.setBrush(kAccent);
        p.drawPath(sign.united(head(150)).united(head(330)));
    };
}

Painter globeIcon()
{
    return [](QPainter& p, int, int) {
        // Drawn in outline: filled, its meridians and parallels turn into a grid.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, kLine));
        p.drawEllipse(kMid, 6.75, 6.75);
        // The meridian is an ellipse 6 wide and 13.5 high, centred on x 8. The outer circle of
        // radius 6.75 with a 1.5 pen reaches 15.5, inside the 16 grid.
        p.drawEllipse(QRectF(5.0, 1.25, 6.0, 13.5));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.setPen(Qt::NoPen);
    };
}

Painter checkIcon()
{
    return [](QPainter& p, int, int) {
        disc(p, kAccent);
        QPainterPath tick;
        // The tick's bend at (7.1, 10.8) sits below the centre, and the long stroke rises to the
        // upper right; both are stroked 2 wide with round ends.
        tick.moveTo(4.6, 8.3);
        tick.lineTo(7.1, 10.8);
        tick.lineTo(11.6, 5.6);
        p.setBrush(kWhite);
        p.drawPath(stroked(tick, kSign, Qt::RoundCap, Qt::RoundJoin));
    };
}

Painter emptyMarkIcon()
{
    return [](QPainter& p, int, int) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kDisabledIcon, kLine));
        // The same circle as the globe's outline, in the icon grey; the catalogue pairs it with
        // the check mark as the other-language mark.
        p.drawEllipse(kMid, 6.75, 6.75);
        p.setPen(Qt::NoPen);
    };
}

Painter cloudIcon()
{
    return [](QPainter& p, int, int) {
        // Three bumps and a rounded base united into one outline; the base flattens the bottom at
        // y 13.5.
        QPainterPath cloud = circle(QPointF(5.5, 9.5), 3.5)
                                 .united(circle(QPointF(9.3, 7.2), 4.4))
                                 .united(circle(QPointF(12.2, 10.3), 3.2))
                                 .united(roundedRect(QRectF(2, 9, 13.4, 4.5), 2.2));
        p.setBrush(kAccent);
        p.drawPath(cloud);
    };
}

// Link buttons at the bottom left: rounded squares with a white sign.
void linkBase(QPainter& p)
{
    p.setBrush(kAccent);
    p.drawPath(roundedRect(QRectF(0, 0, 16, 16), 3.5));
    // The brush is left white, so the caller's sign fills in white on the accent square.
    p.setBrush(kWhite);
}

Painter chainIcon()
{
    return [](QPainter& p, int, int) {
        linkBase(p);
        QPainterPath ring;
        ring.addRoundedRect(QRectF(-4.2, -2.1, 6.4, 4.2), 2.1, 2.1);
        QPainterPath both;
        // The link shape is shifted along x by -1.6 and by +3.6, then turned -45 degrees about (8,
        // 8), so the two links run from lower left to upper right. Each is stroked 1.5 wide and
        // the two are merged.
        for (double dx : {-1.6, 1.6}) {
            QTransform t;
            t.translate(8, 8);
            t.rotate(-45);
            t.translate(dx * 1.0 + (dx > 0 ? 2.0 : 0.0), 0);
            both = both.united(stroked(t.map(ring), kLine));
        }
        p.drawPath(both);
    };
}

Painter shareIcon()
{
    return [](QPainter& p, int, int) {
        linkBase(p);
        const QPointF a(11, 4.5), b(5, 8), c(11, 11.5);
        QPainterPath lines;
        lines.moveTo(a);
        lines.lineTo(b);
        lines.lineTo(c);
        p.drawPath(stroked(lines, kLine).united(circle(a, 1.9)).united(circle(b, 1.9)).united(circle(c, 1.9)));
    };
}

Painter feedIcon()
{
    return [](QPainter& p, int, int) {
        linkBase(p);
        const QPointF origin(4, 12);
        QPainterPath arcs;
        // Quarter arcs from 0 to 90 degrees around (4, 12), with radii 4.5 and 8, give the waves;
        // the dot sits at (4.7, 11.3), just off that centre.
        for (double r : {4.5, 8.0}) {
            QPainterPath a;
            const QRectF box(origin.x() - r, origin.y() - r, 2 * r, 2 * r);
            a.arcMoveTo(box, 0);
            a.arcTo(box, 0, 90);
            arcs = arcs.united(stroked(a, kLine, Qt::FlatCap));
        }
        p.drawPath(arcs.united(circle(QPointF(4.7, 11.3), 1.5)));
    };
}

// ---------------------------------------------------------------- logo and icon

Painter logo()
{
    return [](QPainter& p, int, int h) {
        const double markSize = 40;
        // The 40-square mark is centred vertically at x 2; at h = 56 its top is at y 8.
        drawMark(p, QRectF(2, (h - markSize) / 2, markSize, markSize));

        double x = 0;
        QPainterPath first = word("Vesk", x);
        // The word gap is 6 units plus tracking, on top of the tracking the last letter already
        // added.
        x += 6 + kTracking; // word space
        QPainterPath second = word("Plenmar", x);
        // The last letter's trailing tracking is removed, so total is the width the letters cover.
        // For "Vesk Plenmar", x ends at 184.0 and total is 182.7.
        const double total = x - kTracking;

        // Fit the line into the room right of the mark, caps centred on it.
        const double left = 52;
        const double room = 194 - left;
        // The scale is capped at 0.86. With room 142 and total 182.7 it comes to about 0.78. The
        // baseline goes 10 * scale below the middle, which centres the 20-unit caps on the image.
        const double scale = std::min(room / total, 0.86);
        QTransform t;
        t.translate(left, h / 2.0 + 10 * scale);
        t.scale(scale, scale);
        p.setBrush(kInk);
        p.drawPath(t.map(first));
        p.setBrush(kAccent);
        p.drawPath(t.map(second));
    };
}

// Small sizes of the icon get their own pixel-fitted drawing.
Painter appIcon()
{
    return [](QPainter& p, int w, int) {
        // At 16 pixels or less, a drawing placed on a fixed 16 grid replaces drawMark. Only w is
        // read because every icon size is square; above 16 the mark fills w x w.
        if (w <= 16) {
            p.setBrush(QColor(0x23, 0x63, 0xAE));
            p.drawPath(roundedRect(QRectF(0, 0, 16, 16), 3.5));
            p.setBrush(QColor(0x9E, 0xC2, 0xEC));
            p.drawPath(circle(QPointF(6.2, 6.2), 4.2).subtracted(circle(QPointF(9.8, 9.8), 5.3)));
            p.setBrush(kWhite);
            p.drawPath(circle(QPointF(9.8, 9.8), 4.3));
            p.setBrush(kAccent);
            p.drawPath(circle(QPointF(9.8, 9.8), 1.3));
            return;
        }
        drawMark(p, QRectF(0, 0, w, w));
    };
}

// ---------------------------------------------------------------- catalogue

std::vector<Picture> catalogue()
{
    std::vector<Picture> all;
    // add turns the resource number into the file stem. The order of the calls is the order in
    // which --list prints and --verify checks.
    auto add = [&](int number, int w, int h, const char* shows, const char* use, Painter paint) {
        all.push_back({QString::number(number), w, h, QString::fromUtf8(shows), QString::fromUtf8(use),
                       std::move(paint)});
    };

    const char* clone = "two disks, arrow from one to the other";
    add(63533, 359, 174, clone, "home: Clone tile, normal", cloneTile(Look::Normal));
    add(63532, 359, 174, clone, "home: Clone tile, hover", cloneTile(Look::Hover));
    add(63534, 359, 174, clone, "home: Clone tile, pressed", cloneTile(Look::Pressed));
    const char* image = "disk, arrow, image file";
    add(63536, 174, 174, image, "home: Image tile, normal", imageTile(Look::Normal));
    add(63535, 174, 174, image, "home: Image tile, hover", imageTile(Look::Hover));
    add(63537, 174, 174, image, "home: Image tile, pressed", imageTile(Look::Pressed));
    const char* restore = "image file, arrow, disk";
    add(63539, 174, 174, restore, "home: Restore tile, normal", restoreTile(Look::Normal));
    add(63538, 174, 174, restore, "home: Restore tile, hover", restoreTile(Look::Hover));
    add(63540, 174, 174, restore, "home: Restore tile, pressed", restoreTile(Look::Pressed));

    add(63545, 104, 26, "blue button face", "main buttons (Clone, Start, Restore, Pause, Cancel, Finish), normal",
        wideButton(Look::Normal, true));
    add(63544, 104, 26, "lighter blue face", "main buttons, hover", wideButton(Look::Hover, true));
    add(63546, 104, 26, "darker blue face", "main buttons, pressed", wideButton(Look::Pressed, true));
    add(63547, 104, 26, "grey face", "main buttons, disabled", wideButton(Look::Disabled, true));
    add(63553, 104, 26, "slate button face",
        "Browse; Proceed / OK / Cancel of the confirmation and settings dialogs, normal",
        wideButton(Look::Normal, false));
    add(63552, 104, 26, "lighter slate face", "Browse and dialog buttons, hover", wideButton(Look::Hover, false));
    add(63554, 104, 26, "darker slate face", "Browse and dialog buttons, pressed", wideButton(Look::Pressed, false));
    add(63551, 104, 26, "grey face", "Browse and dialog buttons, disabled", wideButton(Look::Disabled, false));

    const char* back = "disc with a left arrow";
    add(63542, 32, 31, back, "back button of the selection and process pages, normal", backButton(Look::Normal));
    add(63541, 32, 31, back, "back button, hover", backButton(Look::Hover));
    add(63543, 32, 31, back, "back button, pressed", backButton(Look::Pressed));
    add(1119, 32, 31, "grey disc with a left arrow", "back button, disabled", backButton(Look::Disabled));

    const char* suite = "four app squares";
    add(63549, 32, 32, suite, "home: suite launcher (hidden), normal", suiteButton(Look::Normal));
    add(63548, 32, 32, suite, "home: suite launcher, hover", suiteButton(Look::Hover));
    add(63550, 32, 32, suite, "home: suite launcher, pressed", suiteButton(Look::Pressed));

    const char* name = "mark and \"Vesk Plenmar\"";
    add(63529, 196, 56, name, "logo on the home and selection pages", logo());
    add(63557, 196, 56, name, "logo in the about dialog (drawn at 140 x 40)", logo());

    add(11252, 16, 16, "question mark", "header Help button, every page", helpIcon(kAccent));
    add(63527, 16, 16, "speech bubble with a question mark", "header FAQ button (hidden)", faqIcon());
    add(63530, 16, 16, "gear", "header Settings button, every page", gearIcon(kAccent));
    add(22260, 16, 16, "grey gear", "header Settings button, disabled (process page)", gearIcon(kDisabledIcon));
    add(50085, 16, 16, "cloud", "header suite button (hidden)", cloudIcon());
    add(11275, 16, 16, "chain link", "first social link button (hidden)", chainIcon());
    add(1276, 16, 16, "share nodes", "second social link button (hidden)", shareIcon());
    add(11277, 16, 16, "feed waves", "third social link button (hidden)", feedIcon());

    add(11253, 16, 16, "question mark", "help menu: Help", helpIcon(kAccent));
    add(11254, 16, 16, "two circling arrows", "help menu: Update (command 40012)", updateIcon());
    add(11255, 16, 16, "letter i", "help menu: About", aboutIcon());
    add(40015, 16, 16, "lifebuoy", "help menu: Support", supportIcon());
    add(11430, 16, 16, "globe", "help menu: Language popup", globeIcon());
    add(1221, 16, 16, "check mark", "language menu: current language", checkIcon());
    add(1201, 16, 16, "empty ring", "language menu: other language", emptyMarkIcon());

    const int iconSizes[] = {256, 96, 48, 32, 16};
    for (int size : iconSizes) {
        // The 256 icon keeps the bare number as its file stem, and the smaller sizes get a size
        // suffix, such as 63525-48.
        const QString file = size == 256 ? QStringLiteral("63525") : QStringLiteral("63525-%1").arg(size);
        const QString use = size == 256 ? QStringLiteral("application icon 63525: main window and dialogs")
                                        : QStringLiteral("application icon 63525 drawn for %1 x %1").arg(size);
        // The entry is pushed directly because its stem is not a plain number.
        all.push_back({file, size, size, QStringLiteral("two overlapping platters"), use, appIcon()});
    }
    return all;
}

QImage render(const Picture& pic)
{
    QImage img(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent so corners the painter leaves alone stay clear; it is
    // converted to straight ARGB32 before it is returned.
    img.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it has finished with the image before the
        // conversion.
        QPainter p(&img);
        setup(p);
        pic.paint(p, pic.width, pic.height);
    }
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Rasterisers may differ by a unit in anti-aliased edges between builds.
bool sameImage(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    // Both images are converted to ARGB32 so a PNG loaded in another format compares pixel by
    // pixel. Any channel that differs by more than 3 fails, for example red 120 against 124.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* px = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* py = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const QRgb u = px[col];
            const QRgb v = py[col];
            if (std::abs(qAlpha(u) - qAlpha(v)) > 3 || std::abs(qRed(u) - qRed(v)) > 3 ||
                std::abs(qGreen(u) - qGreen(v)) > 3 || std::abs(qBlue(u) - qBlue(v)) > 3)
                return false;
        }
    }
    return true;
}

int usage()
{
    // Bad arguments return 2, which keeps them apart from the 1 returned for write failures.
    std::fprintf(stderr, "usage: vesk-picture-generator OUTDIR | --verify DIR | --list | --icon-theme DIR NAME\n");
    return 2;
}

} // namespace

// Drawn at each size rather than scaled, like the committed 63525 pictures, so that the small
// ones stay sharp in the desktop's menu.
int writeIconTheme(const QString& folder, const QString& name)
{
    // Stops at the first folder or file that cannot be written and returns 1; files already
    // written stay in place.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString sizeFolder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(sizeFolder, name);
        if (!QDir().mkpath(sizeFolder) ||
            !render({name, size, size, QString(), QString(), appIcon()}).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    // --icon-theme is checked first because it is the only form with three arguments; every other
    // form takes one or two.
    if (argc == 4 && std::string_view(argv[1]) == "--icon-theme")
        return writeIconTheme(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2 && argc != 3)
        return usage();
    const std::string_view first = argv[1];
    const std::vector<Picture> pictures = catalogue();

    if (first == "--list") {
        if (argc != 2)
            return usage();
        for (const Picture& pic : pictures)
            std::printf("| %s | %d x %d | %s | %s |\n", qPrintable(pic.name), pic.width, pic.height,
                        qPrintable(pic.shows), qPrintable(pic.use));
        return 0;
    }

    if (first == "--verify") {
        if (argc != 3)
            return usage();
        const QDir dir(QString::fromLocal8Bit(argv[2]));
        int bad = 0;
        for (const Picture& pic : pictures) {
            const QString path = dir.filePath(pic.name + QStringLiteral(".png"));
            const QImage onDisk(path);
            // A missing or unreadable file loads as a null image and counts as different. Every
            // picture is checked before the result is returned, not just the first.
            if (onDisk.isNull() || !sameImage(onDisk, render(pic))) {
                std::fprintf(stderr, "differs or missing: %s\n", qPrintable(path));
                ++bad;
            }
        }
        std::printf("%zu pictures checked, %d differ\n", pictures.size(), bad);
        return bad == 0 ? 0 : 1;
    }

    // What remains must be a single folder argument, so an unknown option such as --foo is
    // rejected instead of being taken as a folder name.
    if (argc != 2 || first.starts_with("--"))
        return usage();
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder and any missing parents, and it also succeeds when the folder
    // already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Picture& pic : pictures) {
        const QString path = dir.filePath(pic.name + QStringLiteral(".png"));
        // Writing stops at the first PNG that cannot be saved; the pictures written before it stay
        // in the folder.
        if (!render(pic).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("%zu pictures written to %s\n", pictures.size(), qPrintable(dir.absolutePath()));
    return 0;
}
