// Full-screen rectangle for the tower scene: the vertex positions are already clip-space
// coordinates, so they pass through without any matrix.
void main()
{
    gl_Position = gl_Vertex;
}
