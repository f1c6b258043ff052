#define MAX_BONE 10
// Colour transform with tangent (texture coordinate set 1), skinned.
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];

varying vec3 N;
varying vec3 T;
varying vec3 E;

void main()
{
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    // RIGID is defined for the second build of this program, the one that
    // draws parts without bones: the skinning below is then left out.
#ifdef RIGID
    if (true) {
#else
    if (nbones == 0) {
#endif
        N = normalize(gl_NormalMatrix * gl_Normal);
        T = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
        vec4 e = gl_ModelViewMatrix * gl_Vertex;
        E = e.xyz / e.w;
        gl_Position = ftransform();
    } else {
        vec3 p = vec3(0.0);
        vec3 n = vec3(0.0);
        vec3 t = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            float w = gl_MultiTexCoord2[i];
            int b = int(gl_MultiTexCoord3[i]);
            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (bone_r[b] * gl_Normal);
            t += w * (bone_r[b] * gl_MultiTexCoord1.xyz);
        }
        E = (gl_ModelViewMatrix * vec4(p, 1.0)).xyz;
        N = normalize(gl_NormalMatrix * n);
        T = normalize(gl_NormalMatrix * t);
        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    }
}
