// show_pictures OUTDIR: draws the 13 overlay pictures of the default show as 1280 x 720 PNG files
// under OUTDIR. show_pictures --icon SIZE FILE.png draws the show's desktop icon, SIZE pixels square.
// The overlay keys out white and strongly red pixels and darkens the scene with the
// rest, so every picture is dark ink on a white ground. "credut2.png" is shown with nearest
// filtering and is therefore drawn as pixel art at a low resolution and scaled up by whole pixels.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "number_option.h"
#include "usage_error.h"

namespace {

// The canvas size is not free to change on its own: several pictures write positions as plain
// numbers, such as 640 for the middle column or 1280 and 720 for the corners of the hill. Both
// values must also divide by 8, because writePixelPicture draws at an eighth of them.
constexpr int pictureWidth = 1280;
constexpr int pictureHeight = 720;
constexpr double pi = 3.14159265358979323846;

// Components run from 0 to 1, as cairo expects. Alpha is not carried, so a drawn shape covers what
// lies under it.
struct Ink {
    double r, g, b;
};

// Dark inks only: red stays far below the key-out level even at double strength.
constexpr Ink black{0.06, 0.06, 0.09};
constexpr Ink navy{0.10, 0.16, 0.42};
constexpr Ink teal{0.04, 0.34, 0.40};
constexpr Ink moss{0.18, 0.36, 0.12};
constexpr Ink grey{0.45, 0.47, 0.50};
constexpr Ink plum{0.36, 0.12, 0.40};

void setInk(cairo_t* cr, Ink ink)
{
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
}

// A new image surface starts out black, so a picture has to call this before it draws. The source
// colour stays white afterwards, and ink drawn without a setInk call would be invisible.
void clearWhite(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

// The font stays selected until the next call. It has to be set before textCentred or textRight
// runs, because both measure the text with whatever font is current.
void setFont(cairo_t* cr, double size, bool bold, bool mono = false)
{
    cairo_select_font_face(cr, mono ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Text whose horizontal centre is at x, baseline at y.
void textCentred(cairo_t* cr, double x, double y, const char* text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // The advance is the distance the pen moves, side gaps included. A text with an advance of 200
    // centred on 640 starts at 540.
    cairo_move_to(cr, x - extents.x_advance / 2.0, y);
    cairo_show_text(cr, text);
    // Showing text leaves the current point at the end of the text. Without this, a following
    // cairo_arc would join itself to that point with a straight line.
    cairo_new_path(cr);
}

void textLeft(cairo_t* cr, double x, double y, const char* text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
    cairo_new_path(cr);
}

void textRight(cairo_t* cr, double x, double y, const char* text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    cairo_move_to(cr, x - extents.x_advance, y);
    cairo_show_text(cr, text);
    cairo_new_path(cr);
}

// A line of text in the given font, centred on the picture's middle column.
void centredLine(cairo_t* cr, double size, bool bold, double y, const char* text)
{
    setFont(cr, size, bold);
    textCentred(cr, pictureWidth / 2.0, y, text);
}

// Corners start at 30 degrees and follow every 60, so a hexagon stands on a point: radius 100
// around (0, 0) gives (86.6, 50), (0, 100) and so on. It is 2 radii high and sqrt(3) radii wide,
// which honeycomb relies on for its spacing. The path is only added; the caller strokes or fills
// it.
void hexagonPath(cairo_t* cr, double cx, double cy, double radius, double turn = 0.0)
{
    for (int i = 0; i < 6; ++i) {
        double angle = turn + pi / 6.0 + i * pi / 3.0;
        double x = cx + radius * std::cos(angle);
        double y = cy + radius * std::sin(angle);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

// The stroke takes in whatever path is pending, so the path should be empty on entry. It is empty
// again on return. Ink, width and dashes come from the current state.
void line(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

struct Point {
    double x, y;
};

// A path through `points`, stroked; closedPolyline closes it first.
void polyline(cairo_t* cr, std::initializer_list<Point> points, bool closed = false)
{
    bool first = true;
    for (const Point& p : points) {
        // The first point has to be a move, so that the path does not run on from an earlier
        // point. An empty list draws nothing.
        if (first) {
            cairo_move_to(cr, p.x, p.y);
        } else {
            cairo_line_to(cr, p.x, p.y);
        }
        first = false;
    }
    if (closed) cairo_close_path(cr);
    cairo_stroke(cr);
}

void closedPolyline(cairo_t* cr, std::initializer_list<Point> points)
{
    polyline(cr, points, true);
}

// Like circle, this needs an empty path on entry: cairo_arc draws a line from the current point,
// if there is one, to the start of the arc.
void disc(cairo_t* cr, double cx, double cy, double radius)
{
    cairo_arc(cr, cx, cy, radius, 0, 2 * pi);
    cairo_fill(cr);
}

void circle(cairo_t* cr, double cx, double cy, double radius)
{
    cairo_arc(cr, cx, cy, radius, 0, 2 * pi);
    cairo_stroke(cr);
}

void hexagon(cairo_t* cr, double cx, double cy, double radius)
{
    hexagonPath(cr, cx, cy, radius);
    cairo_stroke(cr);
}

// The arc from `from` to `to` of a circle of `radius` squeezed by (sx, sy) around (cx, cy),
// added to the path; the drawing transform is left as it was.
void ovalPath(cairo_t* cr, double cx, double cy, double sx, double sy, double radius, double from = 0.0,
              double to = 2 * pi)
{
    // Cairo stores path points already transformed, so the squeeze stays in the path after the
    // restore while the pen goes back to its round shape. A later stroke is therefore equally wide
    // all round. Stroking before the restore would thin the line along the squeezed axis. Neither
    // sx nor sy may be 0, since a scale that can't be inverted puts the context into an error
    // state.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, sx, sy);
    cairo_arc(cr, 0, 0, radius, from, to);
    cairo_restore(cr);
}

// As ovalPath, the whole oval, turned by `turn` radians before it is squeezed.
void turnedOvalPath(cairo_t* cr, double cx, double cy, double turn, double sx, double sy, double radius)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The call made last acts on a point first: the circle is squeezed along its own axes, then
    // turned, then moved to (cx, cy). This order keeps the oval's shape the same at any turn;
    // swapping the rotate and the scale would skew it.
    cairo_rotate(cr, turn);
    cairo_scale(cr, sx, sy);
    cairo_arc(cr, 0, 0, radius, 0, 2 * pi);
    cairo_restore(cr);
}

void arrow(cairo_t* cr, double x0, double y0, double x1, double y1, double head = 16.0)
{
    line(cr, x0, y0, x1, y1);
    // The head is a filled triangle with its tip on the end point and two corners `head` back,
    // 0.45 radians to either side of the shaft. For an arrow from (0, 0) to (100, 0) with head 16
    // they lie at about (85.6, 7) and (85.6, -7). atan2 also copes with vertical arrows, where a
    // plain quotient would divide by zero.
    double angle = std::atan2(y1 - y0, x1 - x0);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x1 - head * std::cos(angle - 0.45), y1 - head * std::sin(angle - 0.45));
    cairo_line_to(cr, x1 - head * std::cos(angle + 0.45), y1 - head * std::sin(angle + 0.45));
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A honeycomb of hexagon outlines filling a rectangle.
void honeycomb(cairo_t* cr, double x0, double y0, double x1, double y1, double radius)
{
    // Hexagons standing on a point touch when centres in a row are sqrt(3) radii apart and rows
    // 1.5 radii apart, with odd rows moved by half a step. Radius 30 gives steps of about 52 and
    // 45 and a shift of 26. The radius must be above 0, or the loops would not advance.
    double dx = radius * std::sqrt(3.0);
    double dy = radius * 1.5;
    int rowIndex = 0;
    for (double y = y0; y <= y1; y += dy, ++rowIndex) {
        double shift = (rowIndex % 2) ? dx / 2.0 : 0.0;
        // The rectangle bounds the centres, not the outlines, so hexagons stick out past it by
        // nearly a radius. Callers that need a clean edge clip or paint over the rest.
        for (double x = x0 + shift; x <= x1; x += dx) {
            // Drawing at 92 percent leaves a gap between neighbours; at full size shared sides
            // would be stroked twice.
            hexagon(cr, x, y, radius * 0.92);
        }
    }
}

// A white page under a grey honeycomb, with a white panel of (x, y, width, height) left clear.
void honeycombPage(cairo_t* cr, double radius, double x, double y, double width, double height)
{
    clearWhite(cr);
    setInk(cr, grey);
    cairo_set_line_width(cr, 1.5);
    // The extra 40 lets in one more row, whose upper part still shows. With radius 44 the rows are
    // 66 apart: the row at 660 ends near 700, and the one at 726 fills the strip below it.
    honeycomb(cr, 0, 0, pictureWidth, pictureHeight + 40, radius);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

// The hive corporation's insignia: an insect head with compound eyes inside a hexagon.
void hiveInsignia(cairo_t* cr, double cx, double cy, double size, Ink ink)
{
    setInk(cr, ink);
    // Line widths scale with the size as well, so the insignia looks alike at 48 and at 190: the
    // outer line is 2.4 wide at the first and 9.5 at the second.
    cairo_set_line_width(cr, size * 0.05);
    hexagon(cr, cx, cy, size);
    cairo_set_line_width(cr, size * 0.02);
    hexagon(cr, cx, cy, size * 0.88);
    // Head.
    ovalPath(cr, cx, cy + size * 0.08, 1.0, 1.15, size * 0.42);
    cairo_set_line_width(cr, size * 0.035);
    cairo_stroke(cr);
    // Compound eyes: filled ellipses with a light hexagon grid cut into them.
    for (int side = -1; side <= 1; side += 2) {
        double ex = cx + side * size * 0.2;
        double ey = cy - size * 0.02;
        turnedOvalPath(cr, ex, ey, side * 0.5, 0.75, 1.0, size * 0.17);
        setInk(cr, ink);
        // The path is kept after the fill because the same oval becomes the clip for the grid.
        cairo_fill_preserve(cr);
        // A clip can only be narrowed, so the state is saved first and the restore below lifts it
        // again. Without that, the second eye and the antennae would be cut to the first eye.
        cairo_save(cr);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, size * 0.008);
        // The grid's reach of 0.2 in each direction is larger than the eye's radius of 0.17, so it
        // covers the whole eye at any tilt, and the clip trims the surplus.
        honeycomb(cr, ex - size * 0.2, ey - size * 0.2, ex + size * 0.2, ey + size * 0.2, size * 0.035);
        cairo_restore(cr);
        cairo_new_path(cr);
    }
    setInk(cr, ink);
    // Antennae.
    cairo_set_line_width(cr, size * 0.03);
    for (int side = -1; side <= 1; side += 2) {
        // The antenna starts just inside the head's outline, so no gap shows. Its tip lies about
        // 0.71 sizes from the centre, which with the 0.04 knob stays inside the inner hexagon,
        // whose sides are 0.76 away at their nearest.
        cairo_move_to(cr, cx + side * size * 0.1, cy - size * 0.36);
        cairo_curve_to(cr, cx + side * size * 0.15, cy - size * 0.6, cx + side * size * 0.35, cy - size * 0.62,
                       cx + side * size * 0.45, cy - size * 0.55);
        cairo_stroke(cr);
        disc(cr, cx + side * size * 0.45, cy - size * 0.55, size * 0.04);
    }
    // Mandibles.
    cairo_set_line_width(cr, size * 0.04);
    for (int side = -1; side <= 1; side += 2) {
        cairo_move_to(cr, cx + side * size * 0.15, cy + size * 0.38);
        cairo_curve_to(cr, cx + side * size * 0.2, cy + size * 0.55, cx + side * size * 0.05, cy + size * 0.6,
                       cx + side * size * 0.02, cy + size * 0.52);
        cairo_stroke(cr);
    }
}

// A planet as a circle with meridians and parallels.
void globe(cairo_t* cr, double cx, double cy, double radius, Ink ink, double lineWidth)
{
    setInk(cr, ink);
    cairo_set_line_width(cr, lineWidth);
    circle(cr, cx, cy, radius);
    cairo_set_line_width(cr, lineWidth * 0.5);
    for (int i = 1; i < 4; ++i) {
        // One squeezed oval gives a pair of meridians, left and right of the centre. The factors
        // are about 0.92, 0.71 and 0.38, so a globe of radius 130 gets half-widths of 120, 92 and
        // 50. The straight middle meridian is drawn separately, because a factor of 0 is not a
        // valid scale.
        double squeeze = std::cos(i * pi / 8.0);
        ovalPath(cr, cx, cy, squeeze, 1.0, radius);
        cairo_stroke(cr);
    }
    line(cr, cx, cy - radius, cx, cy + radius);
    for (int i = -2; i <= 2; ++i) {
        double y = cy + radius * i / 3.0;
        // Half the chord at this height, by Pythagoras, so that the parallel ends on the outline.
        // For radius 130 and i = 2 it is 86.7 from the centre and reaches 96.9 to each side. As i
        // stays within -2 to 2, the root's argument stays positive.
        double half = std::sqrt(radius * radius - (y - cy) * (y - cy));
        line(cr, cx - half, y, cx + half, y);
    }
}

void frame(cairo_t* cr, Ink ink)
{
    setInk(cr, ink);
    cairo_set_line_width(cr, 6);
    // The margin comes off twice, once for each side: 30 around leaves 1220 by 660. The inner
    // rectangle does the same with 44.
    cairo_rectangle(cr, 30, 30, pictureWidth - 60, pictureHeight - 60);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 44, 44, pictureWidth - 88, pictureHeight - 88);
    cairo_stroke(cr);
}

// The bold 30 point font, black ink and a line width of 2 are still set on return, so a figure
// picks its own font before it draws further text.
void figureTitle(cairo_t* cr, const char* text)
{
    setInk(cr, black);
    setFont(cr, 30, true);
    textCentred(cr, pictureWidth / 2.0, 95, text);
    cairo_set_line_width(cr, 2);
    line(cr, 200, 112, pictureWidth - 200, 112);
}

// --- The pictures --------------------------------------------------------------------------

// The hive corporation's insignia with its name and motto.
void drawInsignia(cairo_t* cr)
{
    clearWhite(cr);
    cairo_set_line_width(cr, 1.5);
    setInk(cr, grey);
    honeycomb(cr, 0, 0, pictureWidth, 130, 30);
    honeycomb(cr, 0, 620, pictureWidth, pictureHeight + 40, 30);
    hiveInsignia(cr, 640, 330, 190, navy);
    setInk(cr, black);
    centredLine(cr, 44, true, 590, "HIVEMOTHER CONSOLIDATED");
    // The hex escapes are the UTF-8 bytes that cairo_show_text expects. An escape swallows every
    // hex digit that follows it, so the space after it matters: a letter from a to f standing
    // directly behind would become part of the number.
    centredLine(cr, 22, false, 625, "ONE HIVE  \xC2\xB7  ONE MIND  \xC2\xB7  ONE MARKET");
}

// A planet in cross-section with its layers named.
void drawPlanetLayers(cairo_t* cr)
{
    clearWhite(cr);
    figureTitle(cr, "FIG. 1  \xE2\x80\x94  STANDARD PLANET, FACTORY STATE");
    double cx = 400;
    double cy = 410;
    // The radii must run from the outside in, because each wedge is painted over the one before.
    // The inks follow the same order.
    const double radii[] = {250, 215, 150, 80};
    const Ink inks[] = {moss, grey, teal, navy};
    // Three quarters of each layer; the cut quarter shows the layers as filled wedges.
    for (int i = 0; i < 4; ++i) {
        setInk(cr, inks[i]);
        cairo_move_to(cr, cx, cy);
        // With y pointing down, -pi / 2 to 0 is the upper right quarter. Starting at the centre
        // turns the arc into a wedge.
        cairo_arc(cr, cx, cy, radii[i], -pi / 2.0, 0);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // A white wedge 6 larger than the next layer leaves a white seam between the two. The
        // crust is painted from 0 to 250, cleared from 0 to 221 and covered by the mantle up to
        // 215, so it stays visible from 221 to 250. The innermost layer has no successor, and
        // radii[i + 1] would lie past the end of the array.
        if (i < 3) {
            cairo_move_to(cr, cx, cy);
            cairo_arc(cr, cx, cy, radii[i + 1] + 6, -pi / 2.0, 0);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    setInk(cr, black);
    cairo_set_line_width(cr, 5);
    // Angles grow clockwise on the screen, so 0 to 1.5 pi runs through the three quarters that are
    // not cut open.
    cairo_arc(cr, cx, cy, radii[0], 0, 1.5 * pi);
    cairo_stroke(cr);
    // Continents on the uncut part.
    cairo_save(cr);
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, radii[0], 0, 1.5 * pi);
    cairo_close_path(cr);
    cairo_clip(cr);
    setInk(cr, moss);
    for (int i = 0; i < 7; ++i) {
        // The angles go from 1.9 to 5.2, while the uncut part ends at 1.5 pi, about 4.71. The clip
        // keeps the last continent off the opened layers. Turning each oval by its own angle
        // points its long axis away from the centre.
        double angle = 1.9 + i * 0.55;
        double r = 120 + 70 * std::sin(i * 1.7);
        turnedOvalPath(cr, cx + r * std::cos(angle), cy + r * std::sin(angle), angle, 1.6, 0.8,
                       26 + 10 * std::cos(i * 2.3));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // Leader lines and labels.
    const char* labels[] = {"CRUST  (user-reconfigurable)", "MANTLE  (do not stir)", "OUTER CORE  (molten, warm)",
                            "INNER CORE  (warranty void if opened)"};
    setFont(cr, 24, false);
    for (int i = 0; i < 4; ++i) {
        // The dot sits halfway through the visible band: (250 + 215) / 2 = 232.5 for the crust.
        // The inner core has no inner neighbour and takes half its own radius, 40.
        double r = i < 3 ? (radii[i] + radii[i + 1]) / 2.0 : radii[3] / 2.0;
        // The dots fan out around -45 degrees, the middle of the open quarter, in steps of 0.12
        // radians, so they don't lie on one line through the centre.
        double angle = -pi / 4.0 + (i - 1.5) * 0.12;
        double px = cx + r * std::cos(angle);
        double py = cy + r * std::sin(angle);
        double ly = 200 + i * 95;
        setInk(cr, black);
        cairo_set_line_width(cr, 2);
        disc(cr, px, py, 6);
        polyline(cr, {{px, py}, {720, ly}, {740, ly}});
        textLeft(cr, 750, ly + 8, labels[i]);
    }
    setFont(cr, 20, false);
    setInk(cr, grey);
    textCentred(cr, 640, 690, "diagram not to scale \xC2\xB7 planet not included with every kit");
}

// A proto-star collapsing on itself, and the same one held steady by the product.
void drawCollapse(cairo_t* cr)
{
    clearWhite(cr);
    figureTitle(cr, "FIG. 2  \xE2\x80\x94  PROTO-STAR COLLAPSE PREVENTION");
    // Left: a spiralling cloud with arrows pointing inward.
    double lx = 330;
    double ly = 390;
    setInk(cr, navy);
    cairo_set_line_width(cr, 3);
    for (int arm = 0; arm < 3; ++arm) {
        for (int i = 0; i < 120; ++i) {
            double t = i / 120.0;
            // The arms start a third of a turn apart, and each winds 1.75 turns while its radius
            // shrinks from 212 to about 14. Halfway, at i = 60, the radius is 112 and the arm has
            // turned by 315 degrees.
            double angle = arm * 2.0 * pi / 3.0 + t * 3.5 * pi;
            double r = 200 * (1 - t) + 12;
            double x = lx + r * std::cos(angle);
            double y = ly + r * 0.8 * std::sin(angle);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
        cairo_stroke(cr);
    }
    setInk(cr, black);
    disc(cr, lx, ly, 22);
    cairo_set_line_width(cr, 4);
    for (int i = 0; i < 8; ++i) {
        double angle = i * pi / 4.0 + 0.2;
        // Both ends lie on ovals with the same proportions, 240 by 200 outside and 120 by 100
        // inside, so the arrows point at the star's centre.
        arrow(cr, lx + 240 * std::cos(angle), ly + 200 * std::sin(angle), lx + 120 * std::cos(angle),
              ly + 100 * std::sin(angle));
    }
    setFont(cr, 30, true);
    textCentred(cr, lx, 660, "WITHOUT KPR: COLLAPSE");
    // Right: a steady disc with a planet that has solid continents.
    double rx = 950;
    double ry = 390;
    setInk(cr, teal);
    cairo_set_line_width(cr, 3);
    for (int i = 0; i < 4; ++i) {
        ovalPath(cr, rx, ry, 1.0, 0.3, 110 + i * 40);
        cairo_stroke(cr);
    }
    setInk(cr, black);
    // The disc has to follow the rings: the innermost is only 33 high on either side of the
    // centre, and the disc's radius of 40 covers the parts that would cross it.
    disc(cr, rx, ry, 40);
    for (int i = 0; i < 12; ++i) {
        double angle = i * pi / 6.0;
        cairo_set_line_width(cr, 3);
        line(cr, rx + 52 * std::cos(angle), ry + 52 * std::sin(angle), rx + 72 * std::cos(angle),
             ry + 72 * std::sin(angle));
    }
    globe(cr, rx + 190, ry - 30, 34, navy, 3);
    setFont(cr, 30, true);
    textCentred(cr, rx, 660, "WITH KPR: CONTINENTS");
    // The check mark and the cross.
    setInk(cr, black);
    cairo_set_line_width(cr, 10);
    line(cr, lx + 150, 170, lx + 210, 230);
    line(cr, lx + 210, 170, lx + 150, 230);
    polyline(cr, {{rx + 140, 200}, {rx + 165, 230}, {rx + 215, 160}});
}

// The home kit: an open box and what comes in it.
void drawHomeKit(cairo_t* cr)
{
    clearWhite(cr);
    frame(cr, black);
    setInk(cr, black);
    centredLine(cr, 54, true, 120, "THE HOME KIT");
    centredLine(cr, 22, false, 155, "everything a young planet-owner needs, in one convenient crate");
    // Isometric box.
    double bx = 380;
    double by = 470;
    // The near edge of the crate runs from (380, 470) down to (380, 640). The front goes w to the
    // left and d * 0.5 up, to (160, 405); the side goes w * 0.8 to the right and d * 0.6 up, to
    // (556, 392). Faces and flaps repeat these expressions so that their shared edges meet.
    double w = 220;
    double d = 130;
    double h = 170;
    setInk(cr, navy);
    cairo_set_line_width(cr, 5);
    // The round join stays set for the rest of this picture. It does not reach the others, because
    // drawnSurface creates a new context for each call.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Front face.
    closedPolyline(cr, {{bx - w, by - d * 0.5}, {bx, by}, {bx, by + h}, {bx - w, by + h - d * 0.5}});
    // Side face.
    closedPolyline(cr, {{bx, by}, {bx + w * 0.8, by - d * 0.6}, {bx + w * 0.8, by + h - d * 0.6}, {bx, by + h}});
    // Open flaps.
    polyline(cr, {{bx - w, by - d * 0.5}, {bx - w - 60, by - d * 0.5 - 110}, {bx - 60, by - 110}, {bx, by}});
    polyline(cr,
             {{bx, by}, {bx + 40, by - 130}, {bx + w * 0.8 + 40, by - d * 0.6 - 130}, {bx + w * 0.8, by - d * 0.6}});
    // A small planet peeking out of the box.
    globe(cr, bx - 40, by - 70, 62, teal, 4);
    // Hive insignia stamped on the front.
    hiveInsignia(cr, bx - w / 2.0, by + h / 2.0 - 20, 48, navy);
    // Contents list.
    const char* contents[] = {
        "1 \xC3\x97 reconfigurator core", "3 \xC3\x97 tectonic shims",    "1 \xC3\x97 atmosphere sachet (mint)",
        "2 \xC3\x97 spare moons, small",  "1 \xC3\x97 ocean, dehydrated", "user manual, 427 volumes",
    };
    setFont(cr, 28, false, true);
    for (int i = 0; i < 6; ++i) {
        double y = 260 + i * 62;
        setInk(cr, black);
        cairo_rectangle(cr, 700, y - 22, 24, 24);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        // The tick overshoots the box on purpose of shape: the box spans 700 to 724 and starts at
        // y - 22, while the tick ends at (726, y - 26).
        polyline(cr, {{704, y - 10}, {712, y - 2}, {726, y - 26}});
        textLeft(cr, 745, y, contents[i]);
    }
}

// An insectspawn drone typing away at a programming pod.
void drawDrone(cairo_t* cr)
{
    honeycombPage(cr, 44, 120, 120, 1040, 520);
    // The pod: a terminal with a screen of code and hexagonal keys.
    setInk(cr, black);
    cairo_set_line_width(cr, 6);
    cairo_rectangle(cr, 640, 170, 440, 270);
    cairo_stroke(cr);
    setFont(cr, 20, false, true);
    const char* code[] = {"for egg in brood:", "  egg.hatch()",       "  egg.obey()",
                          "planet.crust += 1", "while True: serve()", "# do not question"};
    for (int i = 0; i < 6; ++i) {
        // The last row is the comment line of the program shown, hence the paler ink.
        setInk(cr, i == 5 ? grey : navy);
        textLeft(cr, 665, 210 + i * 36, code[i]);
    }
    setInk(cr, black);
    cairo_set_line_width(cr, 3);
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 2; ++j) {
            // The second row is moved by half the key spacing, as in a honeycomb. Keys of radius
            // 20 are about 35 wide, so a spacing of 46 leaves a gap of 11.
            hexagon(cr, 680 + i * 46 + j * 23, 480 + j * 38, 20);
        }
    }
    line(cr, 860, 440, 860, 460);
    // The drone: head, thorax, abdomen, six legs.
    setInk(cr, navy);
    ovalPath(cr, 330, 480, 1.3, 0.8, 90);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 5);
    for (int i = 0; i < 4; ++i) {
        // The stripes are white paint over the filled abdomen, so they must come after it. Where
        // they run past its outline they disappear against the white panel.
        line(cr, 250 + i * 50, 420, 240 + i * 50, 540);
    }
    setInk(cr, navy);
    disc(cr, 460, 400, 50);
    disc(cr, 540, 330, 45);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The eye is built in layers, white on the head and then black on the white, so the order of
    // these discs matters.
    disc(cr, 555, 320, 16);
    setInk(cr, black);
    disc(cr, 560, 318, 7);
    cairo_set_line_width(cr, 5);
    cairo_move_to(cr, 530, 290);
    cairo_curve_to(cr, 520, 230, 560, 200, 600, 190);
    cairo_stroke(cr);
    cairo_move_to(cr, 550, 288);
    cairo_curve_to(cr, 570, 240, 610, 230, 640, 235);
    cairo_stroke(cr);
    // Legs: two reach for the keys, four stand.
    setInk(cr, navy);
    cairo_set_line_width(cr, 7);
    polyline(cr, {{480, 420}, {600, 470}, {700, 480}});
    polyline(cr, {{470, 440}, {620, 520}, {760, 520}});
    for (int i = 0; i < 4; ++i) {
        double x = 270 + i * 45;
        polyline(cr, {{x, 540}, {x - 30 + i * 10, 590}, {x - 20 + i * 10, 620}});
    }
    setInk(cr, black);
    centredLine(cr, 30, true, 100, "HIVE-CENTRALIZED PROGRAMMING POD  #88412");
    centredLine(cr, 22, false, 685, "our tireless drones work 25 hours a day so that you do not have to");
}

// A young planet growing solid continents.
void drawContinents(cairo_t* cr)
{
    clearWhite(cr);
    figureTitle(cr, "FIG. 3  \xE2\x80\x94  SOLID CONTINENTS IN THREE EASY EONS");
    const char* stages[] = {"EON 1: MOLTEN", "EON 2: CRUSTING", "EON 3: CONTINENTS!"};
    for (int s = 0; s < 3; ++s) {
        double cx = 250 + s * 390;
        double cy = 380;
        double r = 140;
        globe(cr, cx, cy, r, s == 0 ? grey : navy, 4);
        cairo_save(cr);
        // A clip 3 smaller than the globe protects its outline, which is 4 wide and so reaches 2
        // inwards. It is needed in the last stage, where a continent centred 86 from the middle
        // reaches out by almost 70 and would spill over the edge at 140.
        cairo_arc(cr, cx, cy, r - 3, 0, 2 * pi);
        cairo_clip(cr);
        setInk(cr, s == 2 ? moss : teal);
        // The molten stage has no blobs. Its count of 0 also keeps the loop from running, so the
        // division by count below is not reached.
        int count = s == 0 ? 0 : (s == 1 ? 14 : 5);
        for (int i = 0; i < count; ++i) {
            // Blobs follow one another by about 137.5 degrees, the golden angle, and the square
            // root gives each the same share of the area. Together they spread evenly for any
            // count. With 5 blobs the distances go from 29 to 86, so the blobs bunch neither in
            // the middle nor at the rim.
            double angle = i * 2.39996;
            double dist = r * 0.65 * std::sqrt((i + 0.5) / count);
            double size = s == 1 ? 14 : 48;
            turnedOvalPath(cr, cx + dist * std::cos(angle), cy + dist * std::sin(angle), angle * 1.3, 1.5, 0.9,
                           size + 6 * std::sin(i * 3.1));
            cairo_fill(cr);
        }
        if (s == 0) {
            setInk(cr, grey);
            cairo_set_line_width(cr, 3);
            for (int i = 0; i < 9; ++i) {
                double y = cy - r + 20 + i * 30;
                // The wave starts with a short upright step from the base line to the curve. It
                // lies at the globe's edge, outside the clip, and is not seen. The i in the sine
                // shifts each wave against the one above.
                cairo_move_to(cr, cx - r, y);
                for (double x = cx - r; x <= cx + r; x += 8) {
                    cairo_line_to(cr, x, y + 7 * std::sin(x * 0.08 + i));
                }
                cairo_stroke(cr);
            }
        }
        // The clip has to be gone before the caption and the arrow, which both lie outside the
        // globe.
        cairo_restore(cr);
        setInk(cr, black);
        setFont(cr, 26, true);
        textCentred(cr, cx, 580, stages[s]);
        if (s < 2) {
            cairo_set_line_width(cr, 6);
            // Neighbouring globes are 390 apart, which leaves 110 between their outlines. With 25
            // kept free at each end the arrow is 60 long. The last stage has nothing to point to.
            arrow(cr, cx + r + 25, cy, cx + 390 - r - 25, cy, 22);
        }
    }
    setInk(cr, grey);
    centredLine(cr, 22, false, 650, "continental drift: on schedule  \xC2\xB7  tectonic shims sold separately");
}

// The order card.
void drawOrderCard(cairo_t* cr)
{
    clearWhite(cr);
    frame(cr, navy);
    setInk(cr, black);
    centredLine(cr, 120, true, 250, "ORDER NOW!");
    centredLine(cr, 38, false, 340, "within the next five standard sixth-moon orbits");
    setInk(cr, navy);
    cairo_set_line_width(cr, 4);
    for (int i = 0; i < 5; ++i) {
        double x = 400 + i * 120;
        circle(cr, x, 440, 34);
        // The pie starts at the top and fills clockwise, one fifth more per orbit: 72 degrees for
        // the first and the full disc for the fifth.
        cairo_arc(cr, x, 440, 34, -pi / 2.0, -pi / 2.0 + 2 * pi * (i + 1) / 5.0);
        cairo_line_to(cr, x, 440);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    setInk(cr, black);
    setFont(cr, 30, true, true);
    textCentred(cr, 640, 560, "DIAL  0-HIVE-KPR-4-EVER");
    centredLine(cr, 22, false, 620, "operators are swarming now \xC2\xB7 one kit per brood, please");
}

// Currency units: coins and notes of the accepted kinds.
void drawCurrency(cairo_t* cr)
{
    clearWhite(cr);
    setInk(cr, black);
    centredLine(cr, 40, true, 100, "WE ACCEPT MOST STANDARD UNITS OF CURRENCY");
    const char* symbols[] = {"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"};
    const Ink inks[] = {moss, navy, plum, teal};
    for (int i = 0; i < 4; ++i) {
        double cx = 220 + i * 280;
        double cy = 300;
        setInk(cr, inks[i]);
        cairo_set_line_width(cr, 8);
        circle(cr, cx, cy, 100);
        cairo_set_line_width(cr, 2);
        for (int t = 0; t < 60; ++t) {
            // Sixty ticks, 6 degrees apart. They end at 92 and so stay clear of the ring, whose
            // inner edge is at 96.
            double angle = t * pi / 30.0;
            line(cr, cx + 84 * std::cos(angle), cy + 84 * std::sin(angle), cx + 92 * std::cos(angle),
                 cy + 92 * std::sin(angle));
        }
        setFont(cr, 110, true);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, symbols[i], &extents);
        // The symbol is centred by its visible box rather than its advance and baseline, which
        // textCentred uses. With a bearing of (5, -80) and a size of 60 by 90 the origin goes to
        // (cx - 35, cy + 35), and the ink then spans 30 to each side and 45 up and down.
        cairo_move_to(cr, cx - extents.x_bearing - extents.width / 2.0, cy - extents.y_bearing - extents.height / 2.0);
        cairo_show_text(cr, symbols[i]);
        cairo_new_path(cr);
    }
    // The hive's own unit: a hexagonal larval credit.
    setInk(cr, black);
    cairo_set_line_width(cr, 7);
    hexagon(cr, 640, 530, 95);
    hexagonPath(cr, 640, 530, 78);
    // The width is read when the stroke happens, so setting it after the path was built still
    // works.
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    centredLine(cr, 46, true, 530, "1000");
    centredLine(cr, 14, false, 560, "LARVAL CREDITS");
    setFont(cr, 24, false);
    textLeft(cr, 90, 540, "also accepted:");
    textLeft(cr, 90, 575, "royal jelly futures,");
    textLeft(cr, 90, 610, "minor moons");
    // Ending at 1190 gives the same margin of 90 as the text on the left.
    textRight(cr, 1190, 560, "no refunds after");
    textRight(cr, 1190, 595, "first continental drift");
}

// Homestead for your brood: a dome hive on a hill, with a "no extra charge" stamp.
void drawHomestead(cairo_t* cr)
{
    clearWhite(cr);
    setInk(cr, black);
    centredLine(cr, 48, true, 95, "A HOMESTEAD FOR YOUR BROOD");
    // The hill.
    setInk(cr, moss);
    cairo_move_to(cr, 0, 640);
    cairo_curve_to(cr, 300, 520, 800, 520, 1280, 620);
    cairo_line_to(cr, 1280, 720);
    cairo_line_to(cr, 0, 720);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The dome: stacked rings with hexagonal windows.
    double cx = 560;
    double base = 560;
    setInk(cr, navy);
    cairo_set_line_width(cr, 6);
    for (int i = 0; i < 5; ++i) {
        double w = 260 - i * 44;
        double y = base - i * 68;
        // The radius is 1, so the scale factors are themselves the half-axes, w and 36. From pi to
        // 2 pi is the upper half, as y points down.
        ovalPath(cr, cx, y - 34, w, 36, 1, pi, 2 * pi);
        cairo_stroke(cr);
        line(cr, cx - w, y - 34, cx - w + 8, y);
        line(cr, cx + w, y - 34, cx + w - 8, y);
    }
    cairo_set_line_width(cr, 4);
    for (int i = 0; i < 4; ++i) {
        int count = 4 - i;
        for (int j = 0; j < count; ++j) {
            // The windows are spaced evenly around cx: four sit at -135, -45, 45 and 135, a single
            // one at 0. The divisor has to be 2.0, since with whole numbers (4 - 1) / 2 would be 1
            // and the row would shift by 45.
            double x = cx + (j - (count - 1) / 2.0) * 90;
            double y = base - 30 - i * 68;
            hexagon(cr, x, y, 18);
        }
    }
    // Door and larvae peeking out.
    setInk(cr, black);
    cairo_arc(cr, cx, base - 10, 36, pi, 2 * pi);
    cairo_line_to(cr, cx + 36, base + 10);
    cairo_line_to(cr, cx - 36, base + 10);
    cairo_close_path(cr);
    cairo_fill(cr);
    for (int i = 0; i < 3; ++i) {
        double lx = 820 + i * 70;
        double ly = 560 - i * 6;
        setInk(cr, teal);
        for (int s = 0; s < 4; ++s) {
            // Each larva is four discs that step up and to the right while shrinking from 16 to
            // 10. The eye is painted afterwards and falls within the last of them.
            disc(cr, lx + s * 12, ly - s * 14, 16 - s * 2);
        }
        setInk(cr, black);
        disc(cr, lx + 40, ly - 46, 3.5);
    }
    // The stamp.
    cairo_save(cr);
    // With the origin at the stamp's centre, its boxes and text use offsets around 0 and turn
    // together about that point. Rotating before the move would swing the stamp around the
    // picture's corner instead.
    cairo_translate(cr, 1020, 260);
    cairo_rotate(cr, -0.25);
    setInk(cr, plum);
    cairo_set_line_width(cr, 8);
    cairo_rectangle(cr, -190, -70, 380, 140);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 3);
    cairo_rectangle(cr, -176, -56, 352, 112);
    cairo_stroke(cr);
    setFont(cr, 44, true);
    textCentred(cr, 0, -6, "NO EXTRA");
    textCentred(cr, 0, 44, "CHARGE!");
    cairo_restore(cr);
}

// The credits of the presentation, as a typed list.
void drawCredits(cairo_t* cr)
{
    clearWhite(cr);
    frame(cr, black);
    setInk(cr, black);
    centredLine(cr, 52, true, 130, "THIS PRESENTATION WAS MADE BY");
    const char* roles[] = {"concept", "programming", "music", "pictures", "subtitles", "catering"};
    const char* names[] = {"the eternally gnawing insect",  "insectspawn drone pool 7",
                           "the hive choir, third chamber", "programming pod #88412",
                           "uncle rand(51223) corporation", "the unending hivemother"};
    setFont(cr, 28, false, true);
    for (int i = 0; i < 6; ++i) {
        double y = 240 + i * 64;
        setInk(cr, navy);
        textRight(cr, 480, y, roles[i]);
        setInk(cr, grey);
        cairo_set_line_width(cr, 2);
        const double dashes[] = {4, 8};
        cairo_set_dash(cr, dashes, 2, 0);
        line(cr, 500, y - 8, 560, y - 8);
        // The dash pattern belongs to the context and would carry over into the insignia below, so
        // it is switched off after each line. At 4 on and 8 off, the 60 pixels hold five dashes.
        cairo_set_dash(cr, nullptr, 0, 0);
        setInk(cr, black);
        textLeft(cr, 580, y, names[i]);
    }
    hiveInsignia(cr, 1120, 600, 50, navy);
}

// The title card.
void drawTitle(cairo_t* cr)
{
    honeycombPage(cr, 36, 80, 150, 1120, 420);
    frame(cr, black);
    setInk(cr, black);
    cairo_set_line_width(cr, 5);
    // The border follows the panel's rectangle exactly. Both must be changed together, or the
    // honeycomb would show between them.
    cairo_rectangle(cr, 80, 150, 1120, 420);
    cairo_stroke(cr);
    centredLine(cr, 120, true, 330, "KORVIDAL");
    setInk(cr, navy);
    centredLine(cr, 56, true, 420, "PLANET RECONFIGURATOR");
    setInk(cr, black);
    setFont(cr, 26, false, true);
    textCentred(cr, 640, 500, "instructional presentation archive \xC2\xB7 reel 1 of 1");
    globe(cr, 160, 262, 50, teal, 4);
    hiveInsignia(cr, 1120, 262, 55, navy);
}

// The product itself: a console with a planet in its cradle and every control named.
void drawProduct(cairo_t* cr)
{
    clearWhite(cr);
    setInk(cr, black);
    centredLine(cr, 40, true, 90, "KORVIDAL KPR-7  \xC2\xB7  FRONT VIEW");
    // The console.
    setInk(cr, navy);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    closedPolyline(cr, {{340, 620}, {940, 620}, {880, 470}, {400, 470}});
    // Cradle arms and the planet.
    line(cr, 470, 470, 520, 380);
    line(cr, 810, 470, 760, 380);
    // The arms above end about 144 from the planet's centre, just outside its radius of 130, so
    // planet and cradle don't overlap.
    globe(cr, 640, 300, 130, teal, 5);
    // Dials and sliders on the console.
    setInk(cr, black);
    cairo_set_line_width(cr, 4);
    for (int i = 0; i < 3; ++i) {
        double x = 480 + i * 80;
        circle(cr, x, 545, 26);
        // The needles are 20 long inside a dial of radius 26 and turn counter-clockwise by 0.8
        // radians from one dial to the next.
        line(cr, x, 545, x + 20 * std::cos(-1.0 - i * 0.8), 545 + 20 * std::sin(-1.0 - i * 0.8));
    }
    for (int i = 0; i < 3; ++i) {
        double x = 730 + i * 45;
        line(cr, x, 505, x, 595);
        cairo_rectangle(cr, x - 12, 520 + i * 20, 24, 14);
        cairo_fill(cr);
    }
    // Moon socket on the side.
    circle(cr, 1000, 560, 22);
    line(cr, 940, 580, 978, 566);
    // Callouts: labels on the left end at x 290, those on the right start at x 980.
    setFont(cr, 20, false, true);
    // (px, py) is the spot on the product that the line points at and ty the height of the label's
    // end. The side decides the column, so no x is stored for the label.
    struct Callout {
        double px, py, ty;
        const char* text;
        bool right;
    };
    const Callout callouts[] = {
        {480, 545, 640, "tectonic dial", false}, {560, 520, 420, "orbit trim", false},
        {500, 420, 260, "cradle arm", false},    {775, 530, 640, "ocean sliders", true},
        {1000, 560, 470, "moon socket", true},   {700, 220, 200, "planet*", true},
    };
    for (const Callout& c : callouts) {
        double tx = c.right ? 970 : 300;
        setInk(cr, grey);
        cairo_set_line_width(cr, 2);
        line(cr, c.px, c.py, tx, c.ty);
        setInk(cr, black);
        // Left labels are right-aligned, so they end at a common edge whatever their length. The 7
        // added to ty lowers the baseline until the line meets the text at about half its height.
        if (c.right) {
            textLeft(cr, tx + 10, c.ty + 7, c.text);
        } else {
            textRight(cr, tx - 10, c.ty + 7, c.text);
        }
    }
    setInk(cr, grey);
    centredLine(cr, 20, false, 690, "* planet sold separately \xC2\xB7 moons not to be swallowed");
}

// Pixel art credits: drawn at 160 x 90 without anti-aliasing, shown 8 times larger.
void drawPixelCredits(cairo_t* cr)
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t* options = cairo_font_options_create();
    // The context's antialias setting covers shapes only; text follows the font options, so both
    // are switched off. Any leftover grey edge would turn into visible 8 by 8 blocks. The context
    // keeps its own copy of the options, which is why they can be destroyed right away.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    clearWhite(cr);
    setInk(cr, black);
    cairo_set_line_width(cr, 1);
    // The half coordinates place a stroke of width 1 exactly over one column or row of pixels:
    // around 2.5 it covers 2 to 3. On a whole number it would straddle two.
    cairo_rectangle(cr, 2.5, 2.5, 155, 85);
    cairo_stroke(cr);
    setFont(cr, 11, true, true);
    textCentred(cr, 80, 16, "THANK YOU FOR");
    textCentred(cr, 80, 28, "SHOPPING WITH");
    setInk(cr, navy);
    textCentred(cr, 80, 40, "THE HIVE");
    // A pixel insect on the left and a planet on the right.
    setInk(cr, black);
    const char* insect[] = {
        "..#.....#..", "...#...#...", "....###....", "...#####...", "..##.#.##..", "#..#####..#",
        ".#.#####.#.", "..#######..", ".#.#####.#.", "#..#####..#", "....###....",
    };
    // The loops expect 11 strings of at least 11 characters, so a changed drawing has to keep that
    // size or adjust both limits. The squares gather in one path that is filled once after the
    // loops.
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 11; ++x) {
            if (insect[y][x] == '#') {
                cairo_rectangle(cr, 10 + x, 48 + y, 1, 1);
            }
        }
    }
    cairo_fill(cr);
    setInk(cr, teal);
    for (int y = -9; y <= 9; ++y) {
        for (int x = -9; x <= 9; ++x) {
            int d2 = x * x + y * y;
            // Squared distances avoid a root: the rim is everything above 56 and up to 81, roughly
            // radius 7.5 to 9. (7, 3) gives 58 and is rim, while (7, 2) gives 53 and lies inside.
            bool rim = d2 <= 81 && d2 > 56;
            // Land is a slanted stripe pattern plus a solid patch at the upper right. The 99 keeps
            // the sum positive, because % gives negative results for negative numbers and those
            // would all count as below 2: at (-5, -5), 59 % 7 is 3 and stays sea, but -40 % 7 is
            // -5. The point (3, -4) gives 88 % 7 = 4 and is land only through the patch.
            bool land = d2 <= 56 && ((x * 3 + y * 5 + 99) % 7 < 2 || (x > 1 && y < -2 && x + y > -3));
            if (rim || land) {
                cairo_rectangle(cr, 138 + x, 58 + y, 1, 1);
            }
        }
    }
    cairo_fill(cr);
    setInk(cr, black);
    setFont(cr, 9, false, true);
    textCentred(cr, 80, 59, "press nothing");
    textCentred(cr, 80, 70, "a drone is coming");
    textCentred(cr, 80, 81, "to collect you");
}

// A new surface of width x height with `draw` done on it, flushed.
template <typename Draw>
cairo_surface_t* drawnSurface(int width, int height, Draw draw)
{
    // Every call gets its own surface and context, so fonts, joins and clips can't leak from one
    // picture to the next. The caller owns the returned surface. If creation fails, cairo hands
    // back an object in an error state instead of null, later calls on it do nothing, and the
    // failure shows up when the PNG is written.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// Writes the surface as a PNG file and frees it.
bool savePng(cairo_surface_t* surface, const std::string& path)
{
    // The status is read before the surface goes. It is freed on failure too, so callers must not
    // touch it after this.
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool writePicture(const std::string& path, void (*draw)(cairo_t*))
{
    return savePng(drawnSurface(pictureWidth, pictureHeight, draw), path);
}

// Draws at 160 x 90, then scales up 8 times with nearest filtering.
bool writePixelPicture(const std::string& path, void (*draw)(cairo_t*))
{
    // The factor divides both picture sizes without remainder, giving 160 by 90.
    constexpr int factor = 8;
    cairo_surface_t* small = drawnSurface(pictureWidth / factor, pictureHeight / factor, draw);
    cairo_surface_t* surface = drawnSurface(pictureWidth, pictureHeight, [small](cairo_t* cr) {
        // The scale has to precede the source, which is fixed in the coordinates valid at that
        // moment; only then does a small pixel cover 8 by 8 large ones. The filter comes after,
        // because it belongs to the pattern that setting the source creates.
        cairo_scale(cr, factor, factor);
        cairo_set_source_surface(cr, small, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    });
    bool ok = savePng(surface, path);
    // The small surface is this function's to free, while savePng has already freed the large one.
    cairo_surface_destroy(small);
    return ok;
}

// The desktop icon: the pitch's planet inside the hive's hexagon, light on a dark rounded tile.
// Drawn on a 256-unit grid and scaled, so every size is the same picture.
void drawIcon(cairo_t* cr, int size)
{
    // The pen is scaled along with the coordinates: at size 512 the hexagon's line of 10 becomes
    // 20 pixels wide.
    cairo_scale(cr, size / 256.0, size / 256.0);
    const double corner = 40.0;
    cairo_new_sub_path(cr);
    // The four corners follow clockwise from the top right, and cairo joins each arc to the
    // previous one with a straight line, which makes the tile's sides. The tile spans 8 to 248,
    // the same range as the gradient.
    cairo_arc(cr, 256 - corner - 8, corner + 8, corner, -pi / 2, 0);
    cairo_arc(cr, 256 - corner - 8, 256 - corner - 8, corner, 0, pi / 2);
    cairo_arc(cr, corner + 8, 256 - corner - 8, corner, pi / 2, pi);
    cairo_arc(cr, corner + 8, corner + 8, corner, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 8, 0, 248);
    cairo_pattern_add_color_stop_rgb(ground, 0, 0.08, 0.10, 0.22);
    cairo_pattern_add_color_stop_rgb(ground, 1, 0.02, 0.02, 0.05);
    cairo_set_source(cr, ground);
    cairo_fill(cr);
    // The context holds its own reference to the pattern while it is the source, so this gives up
    // only the one made here.
    cairo_pattern_destroy(ground);

    cairo_set_source_rgb(cr, 0.95, 0.72, 0.25);
    cairo_set_line_width(cr, 10);
    hexagonPath(cr, 128, 128, 100);
    cairo_stroke(cr);
    globe(cr, 128, 128, 66, Ink{0.55, 0.85, 0.95}, 7);
}

bool writeIcon(const std::string& path, int size)
{
    // This format has alpha and starts fully transparent, so the area outside the rounded tile
    // stays see-through. drawnSurface makes surfaces without alpha, where the corners would come
    // out black.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    drawIcon(cr, size);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* const synopsis = "usage: show_pictures OUTDIR | --icon SIZE FILE.png";
    if (argc == 4 && std::string(argv[1]) == "--icon") {
        double size = 0.0;
        // An empty text means that the number was accepted. A whole number is asked for because
        // the size is cast to int below.
        const std::string problem = readNumberOption(argv[2], {.lowest = 16.0, .highest = 1024.0, .whole = true}, size);
        if (!problem.empty()) return reportUsageError("show_pictures", "SIZE: " + problem, synopsis);
        if (!writeIcon(argv[3], static_cast<int>(size))) {
            std::fprintf(stderr, "show_pictures: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 2)
        return reportUsageError("show_pictures", "an output folder or --icon SIZE FILE.png is needed", synopsis);
    // The folder is not created here. If it does not exist, the pictures fail to be written and
    // each is reported.
    const std::string dir = argv[1];
    struct Picture {
        const char* file;
        void (*draw)(cairo_t*);
    };
    // The file names say nothing about the content, so this table is the one place that ties a
    // name to its picture. These twelve share writePicture; the thirteenth follows separately
    // because it needs the enlarging writer.
    const Picture pictures[] = {
        {"pfizer.png", drawInsignia},     {"pirna.png", drawPlanetLayers}, {"velda.png", drawCollapse},
        {"tovri.png", drawHomeKit},       {"luckystrike.png", drawDrone},  {"mesko.png", drawContinents},
        {"luckytext.png", drawOrderCard}, {"martini.png", drawCurrency},   {"nopee.png", drawHomestead},
        {"credut.png", drawCredits},      {"title.png", drawTitle},        {"korvidal-tovri.png", drawProduct},
    };
    // A failed picture does not stop the others. Each failure is printed, and a single one is
    // enough to make the exit code 1.
    bool ok = true;
    for (const Picture& picture : pictures) {
        if (!writePicture(dir + "/" + picture.file, picture.draw)) {
            std::fprintf(stderr, "show_pictures: cannot write %s/%s\n", dir.c_str(), picture.file);
            ok = false;
        }
    }
    if (!writePixelPicture(dir + "/credut2.png", drawPixelCredits)) {
        std::fprintf(stderr, "show_pictures: cannot write %s/credut2.png\n", dir.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
