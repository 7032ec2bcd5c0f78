// Placeholder until the scene shaders land: passes the rectangle through unchanged.
void main()
{
    gl_Position = gl_Vertex;
}
