#define MAX_BONE 10
// Per-pixel light 0, texture, material specular and exponential fog.
uniform sampler2D tex;

varying vec4 diffuse;
varying vec4 ambient;
varying vec3 N;
varying vec3 E;

void main()
{
    vec3 n = normalize(N);
    vec3 L = normalize(gl_LightSource[0].position.xyz);
    float ndl = dot(n, L);
    float rdl = max(dot(reflect(normalize(E), n), L), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 t = texture2D(tex, gl_TexCoord[0].st);
    vec4 c = ambient;
    c.rgb += diffuse.rgb * ndl;
    c *= t;
    c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    c.rgb = mix(gl_Fog.color.rgb, c.rgb, f);
    c.a = ambient.a * t.a;
    gl_FragColor = c;
}
