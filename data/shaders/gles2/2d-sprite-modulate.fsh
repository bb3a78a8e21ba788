precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;

varying vec2 texCoord;
varying vec4 color;

void main()
{
	vec4 c = texture2D(BASEMAP, texCoord);
	gl_FragColor = vec4(c.rgb * color.rgb, c.a * color.a * ALPHA_FACTOR);
}
