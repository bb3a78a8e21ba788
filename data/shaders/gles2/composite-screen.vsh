// A quad from (-W, -H) to (W, H) mapped onto the whole screen whatever the transforms.
attribute vec3 DT_POSITION;

varying vec2 edge;

void main()
{
	edge = sign(DT_POSITION.xy);
	gl_Position = vec4(edge, 0.0, 1.0);
}
