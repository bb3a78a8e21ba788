precision mediump float;

uniform mediump float DIM;

varying vec2 edge;

void main()
{
	gl_FragColor = vec4(0.0, 0.0, 0.0, DIM);
}
