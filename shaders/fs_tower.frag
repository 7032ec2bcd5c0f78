// Tower landscape: one ray per pixel marches through a grid of cubic cells of edge y * 0.1.
// The first cell that belongs to a solid colours the pixel: the origin cell, the tower, the
// sine-wave terrain, then the cylinder around the x axis. Dark results (red below 0.1) are
// discarded so the target keeps the feedback image there.
//
// The march visits exactly the cells of the plain march (P = P + V, up to 200 steps) and
// gives the same colour, but skips work whose outcome is known beforehand:
// - above `top` (every cell of the origin, the terrain and the cylinder lies below it) only
//   the tower can be met, so only the tower is tested there;
// - a descending ray first takes, untested, the steps that surely keep its cell at or above
//   top and come before the tower's steps: their number follows from the ray's height and
//   slope, with a margin for the rounding of the steps;
// - the tower test runs only at the steps where the ray passes within the tower's reach,
//   in the high part and in the low part alike;
// - a ray that climbs (its cell height never decreases again) stops as soon as it is above
//   everything it could still meet: it meets nothing, as a full march would.
// - below `top` each step only tells which solid (if any) the cell belongs to; the colour
//   is worked out once, from the cell the march ended in, with the same formulas;
// - the terrain's six sines of a cell column are read from a table drawn for the frame by
//   fs_terrain with the same expression (texture reads cost less here than six sines). The
//   host draws the table when it can hold every column the march can reach; otherwise it
//   draws with this text built with TERRAIN_INLINE defined, which computes the sines here.
// - with the table, below `top` the march first goes in chunks of eight steps. Before each
//   chunk two reads of the bound table (drawn with the table: the largest sum of the three x
//   sines and of the three z sines over windows of 1, 2, 4, ... 32 columns, the narrowest
//   that holds the chunk's columns on each axis) and a few comparisons tell whether any cell
//   the chunk can reach may belong to a solid: the terrain (below 2.9 times the sum of the two
//   - 6 + the radial wave's bound), the origin cell, the cylinder (the chunk's box nearer than
//   10 cells to the x axis), the tower (within its steps and below its top, as above). While
//   none can, the chunk is only stepped, P = P + V exactly as the plain march does, and its
//   tests are skipped: each would have found nothing, since every test compares the cell with
//   a value these bounds exceed, with margins for the rounding of the sums, of the sines and
//   of the chunk's extent. When only the terrain is not ruled out for the whole chunk, the
//   chunk's first steps whose cells stay at or above the terrain's bound are taken, and the
//   run ends there. The wave's bound is first its amplitude, 15 |waves|; from the first chunk
//   of eight it cannot clear, chunks of four go on with the wave's sine bounded over the
//   phases of the chunk's distances from the origin (two sines a chunk, paid only near the
//   terrain). From where the second run ends, every step is tested as above. The steps, and
//   so the cells, are the plain march's, and the first solid cell is met at the same step.
// Software renderers run neighbouring pixels in lock-step through both sides of every branch
// and leave a loop only when none of them needs it; a loop no pixel needs still costs one
// pass through its body. So each kind of march that saves many steps is a loop of its own,
// and the tested steps are two loops (above top, and after the chunks), each taking the tower
// test within the tower's steps.
// What the promise rests on. The skips are decided by bounds with margins for the rounding of
// sin, length and the sums (1e-3 on a sum of sines, 2e-3 on the wave's sine); the shading
// language fixes no accuracy for these, so a renderer with coarser sines could break a margin.
// And the plain march's bits must come out of the same expressions here, which the language
// does not promise either: a compiler may fuse a product with an add in one program and not
// in the other. So the promise is what the tests check: byte for byte on Mesa's llvmpipe for
// every case, and on Mesa's softpipe (a compiler back end and arithmetic of its own) for a
// sample. The bound table must also be drawn right: fs_terrain keeps its branches shallow,
// since softpipe mis-draws a shader nested deeper than 32 branches.
uniform float y;
uniform float rot;
uniform float warpfactor;
uniform vec4 tower;
uniform vec2 k;

// Move the bound of the untested high steps, in cells. It ends some cells above every solid,
// so tests move it by -6 to see that then a byte differs.
#ifndef HIGH_BOUND_SHIFT
#define HIGH_BOUND_SHIFT 0.0
#endif

// Yaw a about the y axis, then pitch r about the x axis, given turns = (cos a, sin a, cos r, sin r).
vec3 turn(vec3 v, vec4 turns)
{
    vec3 u = vec3(v.x * turns.x + v.z * turns.y, v.y, -v.x * turns.y + v.z * turns.x);
    return vec3(u.x, u.y * turns.z + u.z * turns.w, -u.y * turns.w + u.z * turns.z);
}

// The ray's direction as main computes it, turned from `unit` moved by `zero`. Called with
// a value that is 0 at run time but unknown to the compiler, it gives the same vector as a
// value of its own. The compiler may round P = P + V differently (fusing the add with the
// last products of V) when V has more than one use; so every further use of the direction
// takes a copy of its own, and each loop steps as the plain march does. The unturned unit
// vector and the sines and cosines of the turn are shared: they are not fused with anything.
vec3 direction(float zero, vec4 turns, vec3 unit)
{
    return turn(unit + zero, turns);
}

// The tower test of cell q; on a hit its colour goes to `colour`.
bool towerCell(vec3 q, inout vec4 colour)
{
    float d = length(q.xz - tower.xy);
    if (d < 300.0 && q.y < 300.0 - pow(d / 300.0, y) * 300.0) {
        colour = vec4(0.7, 0.3, 0.2, 1.0) * (q.y / 300.0) * 4.0;
        return true;
    }
    return false;
}

#ifdef TERRAIN_INLINE
// The terrain's six sines of cell column (q.x, q.z), summed in the order of the plain march.
float sineSum(vec3 q)
{
    return sin(q.x * 0.5523) + sin(q.x * 0.23 + y * 5.0) + sin(q.x * 0.0152 + y * 3.1)
           + sin(q.z * 0.7632) + sin(q.z * 0.25234) + sin(q.z * 0.45234);
}
#else
// The same sum, read from the table drawn for this frame (fs_terrain): one texel per cell
// column, cell (x, z) at texel (x + terrainReach, z + terrainReach) of a 1024 x 1024 table.
// The coordinates are whole numbers plus one half, scaled by a power of two: exact, so
// the nearest texel is the column's own.
uniform sampler2D terrain;
uniform float terrainReach;

// The bound table (fs_terrain's maximum form, drawn with the table for this frame), 16 rows:
// texel (i, j) for j = 0 to 5 holds the largest sum of the three x sines over the 2^j cell
// columns from x = i - terrainReach on, texel (i, 8 + j) the same for the z sines.
// terrainWindow is its widest window (32), or 0 when there is no bound table.
uniform sampler2D terrainBound;
uniform float terrainWindow;
// Move the bounds, in cells: the terrain's height, the cells' distances from the origin that
// the wave's bound takes in (both ends), the cylinder's radius. Tests move each by -1 to see
// that then a byte differs.
#ifndef TERRAIN_BOUND_SHIFT
#define TERRAIN_BOUND_SHIFT 0.0
#endif
#ifndef WAVE_BOUND_SHIFT
#define WAVE_BOUND_SHIFT 0.0
#endif
#ifndef CYLINDER_BOUND_SHIFT
#define CYLINDER_BOUND_SHIFT 0.0
#endif

float sineSum(vec3 q)
{
    return texture2D(terrain, (q.xz + vec2(terrainReach + 0.5)) * (1.0 / 1024.0)).r;
}

// The box of cells lo .. hi that holds every cell of the steps of a chunk from p, whose
// steps go `ahead` cells on; `slack` covers the rounding of the steps and of these sums.
void chunkBox(vec3 p, float cell, vec3 ahead, float slack, out vec3 lo, out vec3 hi)
{
    vec3 h = p / cell;
    lo = floor(min(h, h + ahead) - slack);
    hi = floor(max(h, h + ahead) + slack);
}

// A height no terrain cell of box lo .. hi reaches, the radial wave being at most `waveTop`
// there: a cell at or above it is clear of the terrain. The columns lo .. hi on x and on z,
// as texels of the table, and the narrowest window of the bound table that holds them on each
// axis: the sine sum of any of them is at most the two windows' largest parts (the margin
// covers the rounding of the table's sum and of the parts' sines). Out of reach of every
// cell when the table does not hold them.
float terrainCeiling(vec3 lo, vec3 hi, float waveTop)
{
    vec2 first = lo.xz + terrainReach;
    vec2 last = hi.xz + terrainReach;
    vec2 span = last - first + 1.0;
    vec2 level = step(1.5, span) + step(2.5, span) + step(4.5, span) + step(8.5, span) + step(16.5, span);
    bool covered = all(greaterThanEqual(first, vec2(0.0))) && all(lessThanEqual(span, vec2(terrainWindow)))
                   && all(lessThanEqual(last, vec2(2.0 * terrainReach)));
    vec2 at = (first + 0.5) * (1.0 / 1024.0);
    float sineTop = texture2D(terrainBound, vec2(at.x, (level.x + 0.5) * (1.0 / 16.0))).r
                    + texture2D(terrainBound, vec2(at.y, (level.y + 8.5) * (1.0 / 16.0))).r + 1.0e-3;
    return covered ? 2.9 * sineTop - 6.0 + waveTop + TERRAIN_BOUND_SHIFT : 1.0e30;
}

// How many of the next `most` steps surely keep the cell at or above `ceiling`: the march is
// at height h (in cells) and goes dy cells a step; `slack` covers the rounding of the steps,
// as in chunkBox. The last of them is checked with the sum chunkBox takes for its box.
int stepsAbove(float h, float dy, float slack, float ceiling, int most)
{
    if (floor(h - slack) < ceiling)
        return 0;
    if (dy >= 0.0)
        return most;
    float n = min(floor((h - slack - ceil(ceiling)) / -dy), float(most));
    return n > 0.0 && floor(h + n * dy - slack) >= ceiling ? int(n) : 0;
}

// The largest radial wave, sin(|q| tower.w + y) 15 tower.z, over the cells q of box lo .. hi:
// |q| lies within near .. far, so its phase within phase0 .. phase1 (widened for the rounding
// of |q| and of the phase); the sine there is at most 1 if a crest lies within, otherwise the
// larger of its ends (at least -1 if a trough lies within, otherwise the smaller end). Its
// margin covers the rounding of the sines.
float waveBound(vec3 lo, vec3 hi)
{
    float near = length(max(max(lo, -hi), vec3(0.0))) - WAVE_BOUND_SHIFT;
    float far = length(max(abs(lo), abs(hi))) + WAVE_BOUND_SHIFT;
    float phaseSlack = 1.0e-3 + 1.0e-5 * (far * abs(tower.w) + abs(y));
    float phase0 = min(near * tower.w, far * tower.w) + y - phaseSlack;
    float phase1 = max(near * tower.w, far * tower.w) + y + phaseSlack;
    float crest = ceil((phase0 - 1.5707964) * 0.15915494) * 6.2831855 + 1.5707964;
    float trough = ceil((phase0 + 1.5707964) * 0.15915494) * 6.2831855 - 1.5707964;
    float sine0 = sin(phase0);
    float sine1 = sin(phase1);
    float sineHigh = crest <= phase1 || phase1 - phase0 >= 6.2 ? 1.0 : max(sine0, sine1);
    float sineLow = trough <= phase1 || phase1 - phase0 >= 6.2 ? -1.0 : min(sine0, sine1);
    return 15.0 * abs(tower.z) * ((tower.z >= 0.0 ? sineHigh : -sineLow) + 2.0e-3) + 0.002;
}

// Whether no cell of box lo .. hi is the origin cell or within the cylinder (nearer than 10
// cells to the x axis; only drawn when l > 1.2).
bool clearOfOriginAndCylinder(vec3 lo, vec3 hi, float l)
{
    bool originClear = any(greaterThan(lo, vec3(0.0))) || any(lessThan(hi, vec3(0.0)));
    bool cylinderClear = !(l > 1.2) || length(max(max(lo.yz, -hi.yz), vec2(0.0))) >= 10.001 + CYLINDER_BOUND_SHIFT;
    return originClear && cylinderClear;
}
#endif

// Which solid cell q belongs to, the tests taken in their order: 0 none, 1 origin cell,
// 2 tower (tested only when `withTower`), 3 terrain, 4 cylinder.
int solidKind(vec3 q, bool withTower, float l)
{
    bool origin = q.x == 0.0 && q.y == 0.0 && q.z == 0.0;
    bool towerHit = false;
    if (withTower) {
        float d = length(q.xz - tower.xy);
        towerHit = d < 300.0 && q.y < 300.0 - pow(d / 300.0, y) * 300.0;
    }
    float b = 2.9 * sineSum(q) - 6.0 + sin(length(q) * tower.w + y) * 15.0 * tower.z;
    bool terrain = q.y < b;
    bool cylinder = l > 1.2 && length(q.yz) < 10.0;
    return origin ? 1 : towerHit ? 2 : terrain ? 3 : cylinder ? 4 : 0;
}

// The colour of cell q of solid `kind` (as solidKind gives it); black for none.
vec4 kindColour(int kind, vec3 q, vec4 n)
{
    vec4 colour = vec4(0.0);
    if (kind == 1)
        colour = vec4(1.0);
    if (kind == 2)
        colour = vec4(0.7, 0.3, 0.2, 1.0) * (q.y / 300.0) * 4.0;
    if (kind == 3) {
        colour = vec4(0.4 - 0.1 * q.y + 0.05 * cos(q.x * 1000.05 + y * 100.0),
                      0.4 - 0.05 * q.y,
                      0.4 - 0.03 * q.y,
                      1.0);
        colour -= vec4(1000.0 * abs(sin(cos(y * 0.00001) * 0.002 * 0.1) * cos(q.x) * 0.7));
    }
    if (kind == 4)
        colour = n;
    return colour;
}

void main()
{
    vec2 s = gl_FragCoord.xy / k;
    float f = 1.1;
    float a = 2.1 * sin(y * 0.432 * f);
    float r = sin(y * 1.21231 * f + s.x * warpfactor) - 0.9;

    vec4 turns = vec4(cos(a), sin(a), cos(r), sin(r));
    vec3 o = turn(vec3(0.5 * sin(y * 1.9), 0.3, -14.5 + rot), turns);
    o.y += 10.0;
    vec3 unit = normalize(vec3((s.x - 0.5) * 1.6, s.y - 0.5, 1.0));
    vec3 v = turn(unit, turns);

    vec4 n = y >= 30.0 ? vec4(1.0) : vec4(cos(y * 1.9));
    float l = length(n);
    float cell = y * 0.1;

    // Bounds in cell coordinates. The terrain lies below 2.9 * 6 - 6 + 15 * |tower.z| (sines
    // are at most 1), the cylinder below 10 and the origin cell at 0: no cell at or above
    // `top` belongs to any of them. The margins cover the rounding of sin and length.
    float top = max(2.91 * 6.0 - 6.0 + 15.01 * abs(tower.z), 10.0) + 1.0;

    // The cell height of a climbing ray never decreases: P.y only grows (or only shrinks when
    // the cell size is negative) in float addition as in exact arithmetic. A nearly level ray
    // does not count as climbing.
    vec3 w = direction(step(1.0e38, abs(k.x)), turns, unit);
    bool climbing = cell > 0.0 ? w.y > 1.0e-6 : w.y < -1.0e-6;

    // The closest the whole march (200 steps from o) comes to the tower's axis, across the
    // grid, in cells. A cell's distance to the axis differs from that of the points in it by
    // less than sqrt(2); the rest of `margin` covers the rounding of the steps and of this sum.
    vec2 from = o.xz / cell - tower.xy;
    vec2 path = w.xz / cell * 200.0;
    float along = clamp(-dot(from, path) / max(dot(path, path), 1.0e-30), 0.0, 1.0);
    float nearest = length(from + path * along);
    float margin = 2.0 + 200.0 * (length(o) + 200.0) * 1.2e-7 / abs(cell);
    // The steps (counted from 1) within which the march is near enough to the axis to meet the
    // tower: where |from + t * perStep| < 300 + margin, widened by two steps for rounding.
    // Anything not a plain number leaves every step in reach (the safe side).
    vec2 perStep = w.xz / cell;
    float reach = 300.0 + margin;
    float qa = dot(perStep, perStep);
    float qb = dot(from, perStep);
    float qc = dot(from, from) - reach * reach;
    float t0 = 0.0;
    float t1 = 201.0;
    if (qa > 1.0e-12) {
        float disc = qb * qb - qa * qc;
        if (disc < 0.0) {
            t0 = 201.0;
            t1 = -1.0;
        } else if (disc >= 0.0) {
            t0 = (-qb - sqrt(disc)) / qa - 2.0;
            t1 = (-qb + sqrt(disc)) / qa + 2.0;
        }
    } else if (qc > 0.0) {
        t0 = 201.0;
        t1 = -1.0;
    }
    if (!(t0 >= -1.0e6 && t0 <= 1.0e6 && t1 >= -1.0e6 && t1 <= 1.0e6)) {
        t0 = 0.0;
        t1 = 201.0;
    }
    int towerFrom = int(clamp(floor(t0), 0.0, 201.0));
    int towerTo = int(clamp(ceil(t1), -1.0, 201.0));
    bool towerInReach = towerFrom <= towerTo && towerFrom <= 200 && towerTo >= 1;
    // Tower cells lie below 300 - (D / 300)^y * 300, lower the further out (for y > 0).
    float towerTop = y > 0.0 ? 300.0 - pow(clamp((nearest - margin) / 300.0, 0.0, 1.0), y) * 300.0 + 1.0
                             : 301.0;
    // A climbing ray at or above this height meets nothing more.
    float clear = towerInReach ? max(top, towerTop) : top;

    // A ray that meets nothing stays black and is discarded below.
    vec4 colour = vec4(0.0);
    vec3 p = o;
    vec3 q = vec3(0.0);
    int steps = 0;
    bool low = false;  // the next step reaches a cell below top

    // High part of the march: only the tower can be met here, and only within its steps.
    // A descending ray first takes, untested, the steps that surely keep it at or above top
    // and come before the tower's steps: its cell height o.y / cell + n V.y / cell stays at or
    // above the whole number ceil(top) up to step n, with a margin for the rounding of the
    // steps and of these sums.
    float startY = o.y / cell;
    float perStepY = w.y / cell;
    float slackY = 1.0e-2 + 200.0 * (length(o) + 200.0) * 1.0e-6 / abs(cell)
                   + 1.0e-5 * (abs(startY) + abs(top) + 200.0 * abs(perStepY));
    float above = floor((startY - (ceil(top) + HIGH_BOUND_SHIFT) - slackY) / -perStepY);
    int skip = perStepY < 0.0 && above >= 0.0 ? int(min(above, 200.0)) : 0;
    if (towerInReach && skip >= towerFrom)
        skip = towerFrom > 0 ? towerFrom - 1 : 0;
    vec3 vh = direction(step(2.5e38, abs(k.x)), turns, unit);
    for (int i = 0; i < 200; i++) {
        if (i >= skip)
            break;
        p += vh;
    }
    steps = skip;
    // Then single steps until the first cell below top, the tower tested within its steps. A
    // climbing ray meets nothing more once it is above everything, or past the tower's steps.
    for (int i = 0; i < 200; i++) {
        if (steps >= 200)
            break;
        vec3 from = p;
        p += v;
        q = floor(p / cell);
        steps++;
        if (q.y < top) {
            // Taken back: the low part takes this step again (to the same point) and skips or
            // tests its cell like every other.
            low = true;
            p = from;
            steps--;
            break;
        }
        bool towerStep = towerInReach && steps >= towerFrom && steps <= towerTo;
        if (towerStep && towerCell(q, colour))
            break;
        if (climbing && (q.y >= clear || !towerInReach || steps > towerTo))
            break;
    }

    // Low part: every test, from the first cell below top on. A ray stays here even when it
    // climbs back above top, until it is clear of everything.
    int kind = 0;  // the solid of cell q, as solidKind gives it
#ifndef TERRAIN_INLINE
    // Low part, first in chunks of steps, as long as the bounds show that no cell of the next
    // chunk can belong to a solid: such a chunk is only stepped. Where the terrain's bound
    // alone stops a chunk, its steps above that bound are still taken, and the run ends. The
    // first run, of chunks of eight, bounds the radial wave by its amplitude; the second, of
    // chunks of four from where the first ends, by its sine over the chunk (dearer, so only
    // near the terrain). From where the second ends on, every step is tested.
    if (low && terrainWindow > 0.0) {
        vec3 perCell = w / cell;
        vec3 ahead4 = perCell * 4.0;
        vec3 ahead8 = perCell * 8.0;
        // The rounding of the steps and of the chunks' boxes, in cells.
        float slack4 = 1.0e-3 + 4.0 * (length(o) + 204.0) * 1.0e-6 / abs(cell);
        float slack8 = 1.0e-3 + 8.0 * (length(o) + 208.0) * 1.0e-6 / abs(cell);
        // Each step is the plain march's P = P + V, with this copy of the direction.
        vec3 vs = direction(step(3.0e38, abs(k.y)), turns, unit);
        // The radial wave is at most its amplitude, 15 |tower.z|.
        float amplitude = 15.0 * abs(tower.z) * 1.001 + 0.002;
        for (int c = 0; c < 25; c++) {
            if (steps + 8 > 200)
                break;
            vec3 lo;
            vec3 hi;
            chunkBox(p, cell, ahead8, slack8, lo, hi);
            bool towerClear = !towerInReach || steps + 8 < towerFrom || steps + 1 > towerTo || lo.y >= towerTop;
            int n = clearOfOriginAndCylinder(lo, hi, l) && towerClear
                        ? stepsAbove(p.y / cell, perCell.y, slack8, terrainCeiling(lo, hi, amplitude), 8)
                        : 0;
            for (int i = 0; i < 8; i++) {
                if (i >= n)
                    break;
                p += vs;
            }
            steps += n;
            if (n < 8)
                break;
        }
        // The second run steps with a copy of the direction of its own, as every loop does.
        vec3 vt = direction(step(3.5e38, abs(k.y)), turns, unit);
        for (int c = 0; c < 50; c++) {
            if (steps + 4 > 200)
                break;
            vec3 lo;
            vec3 hi;
            chunkBox(p, cell, ahead4, slack4, lo, hi);
            bool towerClear = !towerInReach || steps + 4 < towerFrom || steps + 1 > towerTo || lo.y >= towerTop;
            int n = clearOfOriginAndCylinder(lo, hi, l) && towerClear
                        ? stepsAbove(p.y / cell, perCell.y, slack4, terrainCeiling(lo, hi, waveBound(lo, hi)), 4)
                        : 0;
            for (int i = 0; i < 4; i++) {
                if (i >= n)
                    break;
                p += vt;
            }
            steps += n;
            if (n < 4)
                break;
        }
    }
#endif
    // Then every step is tested, the tower within its steps only.
    if (low) {
        vec3 v2 = direction(step(3.0e38, abs(k.x)), turns, unit);
        for (int i = 0; i < 200; i++) {
            if (steps >= 200)
                break;
            p += v2;
            q = floor(p / cell);
            steps++;
            kind = solidKind(q, towerInReach && steps >= towerFrom && steps <= towerTo, l);
            if (kind != 0)
                break;
            if (climbing && q.y >= clear)
                break;
        }
    }
    if (low)
        colour = kindColour(kind, q, n);

    if (colour.r < 0.1)
        discard;
    gl_FragColor = clamp(colour, 0.0, 1.0);
}
