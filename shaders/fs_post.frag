// Post-process: edge smoothing along the local luma gradient, darkened by a line pattern
// that follows the local brightness, then a gain and a fade towards white.
uniform float y;
uniform float rot;
uniform vec2 k;
uniform vec2 zoom;
uniform sampler2D tex;
uniform float contrast;
uniform float brightness;
uniform float multiple;

const float FXAA_REDUCE_MIN = 1.0 / 128.0;
const float FXAA_REDUCE_MUL = 1.0 / 8.0;
const float FXAA_SPAN_MAX = 8.0;

vec4 applyFXAA(vec2 fragCoord, sampler2D image)
{
    vec2 inverseVP = vec2(1.0 / k.x, 1.0 / k.y);
    vec3 rgbNW = texture2D(image, (fragCoord + vec2(-1.0, -1.0)) * inverseVP).rgb;
    vec3 rgbNE = texture2D(image, (fragCoord + vec2(1.0, -1.0)) * inverseVP).rgb;
    vec3 rgbSW = texture2D(image, (fragCoord + vec2(-1.0, 1.0)) * inverseVP).rgb;
    vec3 rgbSE = texture2D(image, (fragCoord + vec2(1.0, 1.0)) * inverseVP).rgb;
    vec3 rgbM = texture2D(image, fragCoord * inverseVP).rgb;

    vec3 lumaWeights = vec3(0.299, 0.587, 0.114);
    float lumaNW = dot(rgbNW, lumaWeights);
    float lumaNE = dot(rgbNE, lumaWeights);
    float lumaSW = dot(rgbSW, lumaWeights);
    float lumaSE = dot(rgbSE, lumaWeights);
    float lumaM = dot(rgbM, lumaWeights);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));

    vec2 dir;
    dir.x = -((lumaNW + lumaNE) - (lumaSW + lumaSE));
    dir.y = (lumaNW + lumaSW) - (lumaNE + lumaSE);

    float dirReduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * (0.25 * FXAA_REDUCE_MUL), FXAA_REDUCE_MIN);
    float rcpDirMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + dirReduce);
    dir = min(vec2(FXAA_SPAN_MAX, FXAA_SPAN_MAX), max(vec2(-FXAA_SPAN_MAX, -FXAA_SPAN_MAX), dir * rcpDirMin))
          * inverseVP;

    vec2 centre = fragCoord * inverseVP;
    vec3 rgbA = 0.5 * (texture2D(image, centre + dir * (1.0 / 3.0 - 0.5)).rgb
                       + texture2D(image, centre + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 rgbB = rgbA * 0.5 + 0.25 * (texture2D(image, centre + dir * -0.5).rgb
                                     + texture2D(image, centre + dir * 0.5).rgb);
    float lumaB = dot(rgbB, lumaWeights);

    // Where plain FXAA would return rgbA or rgbB, darken the choice: the line term changes
    // from pixel row to pixel row, its strength follows the local lumas.
    float inten = 0.04 + abs(0.04 * cos(fragCoord.y * lumaM * lumaB + lumaMin));
    float line = abs(cos(fragCoord.y * 1.1));
    vec3 colour;
    if (lumaB < lumaMin || lumaB > lumaMax) {
        colour.r = rgbA.r - (lumaMax * lumaM + line) * inten;
        colour.g = rgbA.g - (lumaMax * lumaM + line) * inten;
        colour.b = rgbA.b - (lumaM + line) * inten;
    } else {
        colour.r = rgbB.r - (lumaMax * lumaB + line) * inten;
        colour.g = rgbB.g - (lumaMax * lumaB + line) * inten;
        colour.b = rgbB.b - (lumaB + line) * inten;
    }
    return vec4(colour, 1.0);
}

void main()
{
    vec3 q = applyFXAA(gl_FragCoord.xy, tex).rgb * multiple;
    q = (1.0 - contrast) * vec3(1.0, 1.0, 1.0) + contrast * q;
    gl_FragColor = vec4(q, 1.0);
}
