#include "2d-common.glsl"

// Batched positions are already in normalised device coordinates; this adds the world transform.
uniform mat4 TOTALTM;

attribute vec3 DT_POSITION;
attribute vec4 DT_DIFFUSE;

varying vec4 color;

void main()
{
	gl_Position = TOTALTM * vec4(DT_POSITION, 1.0);
	color = DT_DIFFUSE;
}
