// Batched positions are already in normalised device coordinates; this adds the world transform.
uniform mat4 TOTALTM;

attribute vec3 DT_POSITION;
attribute vec2 DT_TEX0;
attribute vec4 DT_DIFFUSE;

varying vec2 texCoord;
varying vec4 color;

void main()
{
	gl_Position = TOTALTM * vec4(DT_POSITION, 1.0);
	texCoord = DT_TEX0;
	color = DT_DIFFUSE;
}
