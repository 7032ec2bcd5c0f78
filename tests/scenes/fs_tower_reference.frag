// Tower landscape: one ray per pixel marches through a grid of cubic cells of edge y * 0.1.
// The first cell that belongs to a solid colours the pixel: the origin cell, the tower, the
// sine-wave terrain, then the cylinder around the x axis. Dark results (red below 0.1) are
// discarded so the target keeps the feedback image there.
uniform float y;
uniform float rot;
uniform float warpfactor;
uniform vec4 tower;
uniform vec2 k;

// Yaw a about the y axis, then pitch r about the x axis.
vec3 turn(vec3 v, float a, float r)
{
    vec3 u = vec3(v.x * cos(a) + v.z * sin(a), v.y, -v.x * sin(a) + v.z * cos(a));
    return vec3(u.x, u.y * cos(r) + u.z * sin(r), -u.y * sin(r) + u.z * cos(r));
}

void main()
{
    vec2 s = gl_FragCoord.xy / k;
    float f = 1.1;
    float a = 2.1 * sin(y * 0.432 * f);
    float r = sin(y * 1.21231 * f + s.x * warpfactor) - 0.9;

    vec3 o = turn(vec3(0.5 * sin(y * 1.9), 0.3, -14.5 + rot), a, r);
    o.y += 10.0;
    vec3 v = turn(normalize(vec3((s.x - 0.5) * 1.6, s.y - 0.5, 1.0)), a, r);

    vec4 n = y >= 30.0 ? vec4(1.0) : vec4(cos(y * 1.9));
    float l = length(n);
    float cell = y * 0.1;

    // A ray that meets nothing stays black and is discarded below.
    vec4 colour = vec4(0.0);
    vec3 p = o;
    for (int i = 0; i < 200; i++) {
        p += v;
        vec3 q = floor(p / cell);
        float d = length(q.xz - tower.xy);
        if (q.x == 0.0 && q.y == 0.0 && q.z == 0.0) {
            colour = vec4(1.0);
            break;
        }
        if (d < 300.0 && q.y < 300.0 - pow(d / 300.0, y) * 300.0) {
            colour = vec4(0.7, 0.3, 0.2, 1.0) * (q.y / 300.0) * 4.0;
            break;
        }
        float b = 2.9 * (sin(q.x * 0.5523) + sin(q.x * 0.23 + y * 5.0) + sin(q.x * 0.0152 + y * 3.1)
                         + sin(q.z * 0.7632) + sin(q.z * 0.25234) + sin(q.z * 0.45234))
                  - 6.0 + sin(length(q) * tower.w + y) * 15.0 * tower.z;
        if (q.y < b) {
            colour = vec4(0.4 - 0.1 * q.y + 0.05 * cos(q.x * 1000.05 + y * 100.0),
                          0.4 - 0.05 * q.y,
                          0.4 - 0.03 * q.y,
                          1.0);
            colour -= vec4(1000.0 * abs(sin(cos(y * 0.00001) * 0.002 * 0.1) * cos(q.x) * 0.7));
            break;
        }
        if (l > 1.2 && length(q.yz) < 10.0) {
            colour = n;
            break;
        }
    }

    if (colour.r < 0.1)
        discard;
    gl_FragColor = clamp(colour, 0.0, 1.0);
}
