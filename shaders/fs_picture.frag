// Picture overlay: one picture over the whole target, upside down to texture order, its
// colour scaled by (2 - alpha). Above 665 the value is the additive mode's alpha plus 665.
uniform float y;
uniform float rot;
uniform vec2 k;
uniform vec2 zoom;
uniform sampler2D tex;
uniform float picalpha;

void main()
{
    vec2 uv = 2.0 * (gl_FragCoord.xy / k) * zoom;
    vec4 picture = texture2D(tex, vec2(uv.x, 1.0 - uv.y));
    float alpha = picalpha;
    if (alpha > 665.0) alpha = alpha - 665.0;
    vec4 colour = vec4(picture.rgb * (2.0 - alpha), alpha);
    if (colour.r > 0.99) discard;
    if (colour.g <= -0.2) discard;
    gl_FragColor = colour;
}
