// Positions are already in clip space; this adds the world transform.
uniform mat4 TOTALTM;

attribute vec3 DT_POSITION;
attribute vec2 DT_TEX0;
attribute vec2 DT_TEX1;

varying vec2 imageCoord;
varying vec2 spriteCoord;

void main()
{
	gl_Position = TOTALTM * vec4(DT_POSITION, 1.0);
	imageCoord = DT_TEX0;
	spriteCoord = DT_TEX1;
}
