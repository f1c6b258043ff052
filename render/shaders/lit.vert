#define MAX_BONE 10
// Lit transform, skinned: per-vertex light products, eye-space normal and
// position for per-pixel lighting.
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];

varying vec4 diffuse;
varying vec4 ambient;
varying vec3 N;
varying vec3 E;

void main()
{
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    // The colour's alpha is the material's, as the fixed pipeline takes it,
    // so a faded rider fades with the programs too.
    ambient.a = gl_FrontMaterial.diffuse.a;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    // RIGID is defined for the second build of this program, the one that
    // draws parts without bones: the skinning below is then left out.
#ifdef RIGID
    if (true) {
#else
    if (nbones == 0) {
#endif
        N = normalize(gl_NormalMatrix * gl_Normal);
        vec4 e = gl_ModelViewMatrix * gl_Vertex;
        E = e.xyz / e.w;
        gl_Position = ftransform();
    } else {
        vec3 p = vec3(0.0);
        vec3 n = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            float w = gl_MultiTexCoord2[i];
            int b = int(gl_MultiTexCoord3[i]);
            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (bone_r[b] * gl_Normal);
        }
        E = (gl_ModelViewMatrix * vec4(p, 1.0)).xyz;
        N = normalize(gl_NormalMatrix * n);
        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    }
}
