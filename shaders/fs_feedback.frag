// Placeholder: opaque black.
uniform float y;
uniform vec2 k;
void main()
{
    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
