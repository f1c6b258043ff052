#define MAX_BONE 10
// Pass-through with the base coordinate: texture matrix 1 applied to the vertex.
varying vec2 base_coord;

void main()
{
    vec4 b = gl_TextureMatrix[1] * gl_Vertex;
    base_coord = b.xy / b.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
