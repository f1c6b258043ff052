#define MAX_BONE 10
// Lit transform without a normal: the ground's normal comes from its texture.
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 E;

void main()
{
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    E = e.xyz / e.w;
    gl_Position = ftransform();
}
