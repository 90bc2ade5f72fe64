#version 110
varying vec3 normal;
void main() {
    float up = abs(normalize(normal).y);
    gl_FragColor = vec4(mix(vec3(1.0, 0.85, 0.1), vec3(1.0, 1.0, 0.45), up), 1.0);
}
