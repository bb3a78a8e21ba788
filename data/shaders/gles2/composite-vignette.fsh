precision mediump float;

varying vec2 edge;

// Black, growing opaque towards the corners.
void main()
{
	float d = length(edge);
	gl_FragColor = vec4(0.0, 0.0, 0.0, smoothstep(0.6, 1.4, d) * 0.8);
}
