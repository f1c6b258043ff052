#define MAX_BONE 10
// Normal-mapped angular environment reflection.
uniform sampler2D tex;
uniform sampler2D nmap;
uniform mat3 envmat;

varying vec3 N;
varying vec3 T;
varying vec3 E;

void main()
{
    vec3 n0 = normalize(N);
    vec3 t = normalize(T - n0 * dot(n0, T));
    vec3 b = cross(n0, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    vec3 n = normalize(mat3(t, b, n0) * m);

    vec3 v = normalize(envmat * reflect(E, n));
    vec2 h = vec2(v.x, v.z);
    float len = length(h);
    vec2 d = len > 0.0 ? h / len : vec2(0.0);
    vec2 tc = 0.5 + d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535;
    gl_FragColor = texture2D(tex, tc) * gl_Color;
}
